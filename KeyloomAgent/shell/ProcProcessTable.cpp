/*
 * Builds process records from /proc and signals processes through pidfds. read() gathers one
 * record: the real uid from status and the program file from exe, both required, then the network
 * namespace, which may stay 0. ownProcess() and processes() both go through read(), and open()
 * calls it once more to compare the process behind a pid with the record its caller holds. Nothing
 * is kept between calls, so a record is a snapshot that may be stale by the time it is used; only
 * the handle from open() stays tied to one process.
 */
#include "KeyloomAgent/shell/ProcessTable.h"

#include "KeyloomAgentCore/linux/Pidfd.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>

#include <cerrno>
#include <climits>

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace keyloom {

namespace {

QByteArray procPath(pid_t pid, const char *entry)
{
    return "/proc/" + QByteArray::number(pid) + '/' + entry;
}

// The real uid: the first of the four ids on the "Uid:" line.
std::optional<uid_t> realUid(pid_t pid)
{
    QFile status(QString::fromLatin1(procPath(pid, "status")));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    // readAll() reads to the end whatever size the file reports, which matters because files in
    // /proc report 0.
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (!line.startsWith("Uid:"))
            continue;
        // The ids are separated by tabs: "Uid:\t1000\t1000\t1000\t1000" becomes "1000 1000 1000
        // 1000", and the first part is taken. On a line without ids, value(0) is empty, the
        // conversion fails and there is no uid.
        const QList<QByteArray> ids = line.mid(4).simplified().split(' ');
        bool ok = false;
        const qulonglong uid = ids.value(0).toULongLong(&ok);
        if (!ok)
            return std::nullopt;
        return uid_t(uid);
    }
    return std::nullopt;
}

std::optional<ProgramFile> program(pid_t pid)
{
    const QByteArray link = procPath(pid, "exe");
    struct stat file {};
    // stat() follows the link to the file itself, even one that lost its name.
    if (stat(link.constData(), &file) != 0)
        return std::nullopt;
    char target[PATH_MAX];
    const ssize_t length = readlink(link.constData(), target, sizeof target);
    // readlink() neither terminates the text nor reports that it cut it. A result that fills the
    // whole buffer may be cut, so it counts as unreadable.
    if (length <= 0 || size_t(length) >= sizeof target)
        return std::nullopt;
    ProgramFile result;
    result.device = file.st_dev;
    result.inode = file.st_ino;
    result.deleted = file.st_nlink == 0;
    result.path = QFile::decodeName(QByteArray(target, length));
    return result;
}

ino_t networkNamespace(pid_t pid)
{
    struct stat space {};
    return stat(procPath(pid, "ns/net").constData(), &space) == 0 ? space.st_ino : 0;
}

// Owns the descriptor and closes it exactly once. A copy would close the same number again,
// perhaps after it had been given to another file, so copying is ruled out.
class PidfdProcess final : public ProcessHandle {
public:
    explicit PidfdProcess(int pidfd) : m_pidfd(pidfd) { }
    ~PidfdProcess() override { close(m_pidfd); }
    PidfdProcess(const PidfdProcess &) = delete;
    PidfdProcess &operator=(const PidfdProcess &) = delete;

    bool signal(int signal) override { return pidfdSendSignal(m_pidfd, signal); }

    // A pidfd turns readable when its process ends.
    bool waitForEnd(std::chrono::milliseconds timeout) override
    {
        // Fixed once, before the loop, so that an interrupted wait resumes with the rest only:
        // with a timeout of 100 ms and a signal after 30 ms, the next poll() waits about 70 ms.
        const QDeadlineTimer deadline(timeout);
        for (;;) {
            pollfd watch{m_pidfd, POLLIN, 0};
            const int ready = poll(&watch, 1, int(deadline.remainingTime()));
            if (ready > 0)
                return true;
            // 0 means the time is up. Of the errors only EINTR is retried; after another one the
            // process is reported as not ended.
            if (ready == 0 || errno != EINTR)
                return false;
        }
    }

private:
    int m_pidfd;
};

} // namespace

std::optional<ProcessRecord> ProcProcessTable::read(pid_t pid)
{
    const std::optional<uid_t> uid = realUid(pid);
    if (!uid)
        return std::nullopt;
    const std::optional<ProgramFile> file = program(pid);
    if (!file)
        return std::nullopt;
    return ProcessRecord{pid, *uid, *file, networkNamespace(pid)};
}

std::optional<ProcessRecord> ProcProcessTable::ownProcess()
{
    return read(getpid());
}

std::vector<ProcessRecord> ProcProcessTable::processes()
{
    std::vector<ProcessRecord> records;
    DIR *proc = opendir("/proc");
    if (!proc)
        return records;
    while (const dirent *entry = readdir(proc)) {
        bool isPid = false;
        const long pid = QByteArray(entry->d_name).toLong(&isPid);
        // Skips names such as "self" and "meminfo", which are no numbers.
        if (!isPid || pid <= 0)
            continue;
        // A process that ends between the listing and this read, or whose program cannot be read,
        // is left out without failing the rest.
        if (std::optional<ProcessRecord> record = read(pid_t(pid)))
            records.push_back(*record);
    }
    closedir(proc);
    return records;
}

std::unique_ptr<ProcessHandle> ProcProcessTable::open(const ProcessRecord &process)
{
    const int pidfd = pidfdOpen(process.pid);
    if (pidfd < 0)
        return nullptr;
    // The pidfd holds whichever process has the pid now. The record read again after opening it, with the
    // process still alive afterwards, can only be that process's own.
    if (read(process.pid) != process || !pidfdSendSignal(pidfd, 0)) {
        // No PidfdProcess owns the descriptor yet, so it has to be closed here.
        close(pidfd);
        return nullptr;
    }
    return std::make_unique<PidfdProcess>(pidfd);
}

} // namespace keyloom
