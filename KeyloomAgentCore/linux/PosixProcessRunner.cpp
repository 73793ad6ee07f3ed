#include "KeyloomAgentCore/linux/PosixProcessRunner.h"

#include "KeyloomAgentCore/linux/FileDescriptor.h"
#include "KeyloomAgentCore/linux/Pidfd.h"
#include "KeyloomAgentCore/linux/ProcessLaunchError.h"

#include "protocol/StrictUtf8.h"

#include <QByteArray>
#include <QCoro/QCoroFuture>
#include <QFile>
#include <QThreadPool>
#include <QtConcurrent>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace keyloom {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// One blocking thread per run in flight. Never destroyed, so quitting the agent does not wait
// for a Shortcut that is still running.
QThreadPool *processPool()
{
    static QThreadPool *pool = [] {
        auto *created = new QThreadPool;
        created->setMaxThreadCount(32);
        return created;
    }();
    return pool;
}

// What was read from one pipe: the first bytes up to the limit, or the last ones.
struct Capture {
    enum class Keep { start, end };

    Keep keep = Keep::start;
    FileDescriptor fd;
    QByteArray bytes;
    bool truncated = false;

    void take(const char *data, qsizetype size)
    {
        constexpr qsizetype limit = PosixProcessRunner::outputLimit;
        if (keep == Keep::end) {
            bytes.append(data, size);
            // Cut back only once twice the limit is held, so a long stream is not moved on every chunk.
            if (bytes.size() >= 2 * limit)
                keepLast(limit);
            return;
        }
        const qsizetype room = limit - bytes.size();
        if (size > room) {
            size = room;
            truncated = true;
        }
        bytes.append(data, size);
    }

    void keepLast(qsizetype count)
    {
        if (bytes.size() <= count)
            return;
        bytes.remove(0, bytes.size() - count);
        truncated = true;
    }
};

// Reads what the open pipes offer until `until`, or until the child exits when `pidFd` is given.
void pump(Capture *captures[2], int pidFd, Clock::time_point until)
{
    pollfd fds[3];
    Capture *owners[3] = {};
    nfds_t count = 0;
    for (int i = 0; i < 2; ++i) {
        if (captures[i]->fd.isOpen()) {
            fds[count] = {captures[i]->fd.get(), POLLIN, 0};
            owners[count++] = captures[i];
        }
    }
    if (pidFd >= 0)
        fds[count++] = {pidFd, POLLIN, 0};
    // With nothing to watch, poll only waits.

    const auto left = std::chrono::ceil<milliseconds>(until - Clock::now()).count();
    const int wait = int(std::clamp<decltype(left)>(left, 0, 60'000));
    if (::poll(fds, count, wait) <= 0)
        return; // time up, or EINTR: the caller checks the clock and the child again

    char chunk[64 * 1024];
    for (nfds_t i = 0; i < count; ++i) {
        Capture *capture = owners[i];
        if (!capture || fds[i].revents == 0)
            continue;
        const ssize_t got = ::read(capture->fd.get(), chunk, sizeof chunk);
        if (got > 0)
            capture->take(chunk, got);
        else if (got == 0 || (errno != EINTR && errno != EAGAIN))
            capture->fd.reset(); // end of file
    }
}

// Whether the child has exited, leaving it unreaped so its pid (and process group id) stays ours.
bool hasExited(pid_t pid)
{
    siginfo_t info {};
    if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return errno != EINTR; // ECHILD: nothing left to wait for
    return info.si_pid != 0;
}

// The group first; the child itself as well, in case it left the group.
void signalChild(pid_t pid, int signal)
{
    ::kill(-pid, signal);
    ::kill(pid, signal);
}

// How the child ended; none when that cannot be learnt (it was reaped elsewhere, or SIGCHLD is
// ignored and the kernel reaped it).
std::optional<int> reap(pid_t pid)
{
    int status = 0;
    pid_t reaped = -1;
    while ((reaped = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (reaped != pid)
        return std::nullopt;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return std::nullopt;
}

// A cut at the limit may split a character; drop the incomplete piece so the rest still decodes.
void trimPartialCharacter(QByteArray &bytes, Capture::Keep keep)
{
    const auto isContinuation = [&bytes](qsizetype at) {
        return (static_cast<unsigned char>(bytes[at]) & 0xC0) == 0x80;
    };
    const qsizetype size = bytes.size();
    if (keep == Capture::Keep::end) {
        qsizetype skip = 0;
        while (skip < std::min<qsizetype>(3, size) && isContinuation(skip))
            ++skip;
        bytes.remove(0, skip);
        return;
    }
    for (qsizetype back = 1; back <= std::min<qsizetype>(4, size); ++back) {
        if (isContinuation(size - back))
            continue;
        const auto byte = static_cast<unsigned char>(bytes[size - back]);
        const int length = byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        if (length > back)
            bytes.truncate(size - back);
        return;
    }
}

QString strictUtf8(Capture &capture)
{
    if (capture.keep == Capture::Keep::end)
        capture.keepLast(PosixProcessRunner::outputLimit);
    if (capture.truncated)
        trimPartialCharacter(capture.bytes, capture.keep);
    return keyloom::strictUtf8(capture.bytes).value_or(QString());
}

Clock::time_point deadlineAfter(double timeout)
{
    // NaN and negative values mean "now"; anything huge is as good as forever.
    const double seconds = timeout > 0 ? std::min(timeout, 1e9) : 0.0;
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

struct Outcome {
    ProcessRunResult result;
    std::optional<ProcessLaunchError> error;
};

int spawn(const QString &executable, const QStringList &arguments, int outWrite, int errWrite, pid_t &pid)
{
    std::vector<QByteArray> storage;
    storage.reserve(size_t(arguments.size()) + 1);
    storage.push_back(QFile::encodeName(executable));
    for (const QString &argument : arguments)
        storage.push_back(argument.toUtf8());
    std::vector<char *> argv;
    for (QByteArray &item : storage) {
        if (item.contains('\0'))
            return EINVAL;
        argv.push_back(item.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outWrite, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errWrite, STDERR_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const int error = ::posix_spawn(&pid, storage.front().constData(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return error;
}

Outcome runBlocking(const QString &executable, const QStringList &arguments, double timeout)
{
    Capture out;
    Capture err;
    err.keep = Capture::Keep::end; // where a failing program says why
    FileDescriptor outWrite;
    FileDescriptor errWrite;
    if (const int error = makeChildPipe(out.fd, outWrite); error != 0)
        return {{}, ProcessLaunchError(executable, error)};
    if (const int error = makeChildPipe(err.fd, errWrite); error != 0)
        return {{}, ProcessLaunchError(executable, error)};

    pid_t pid = -1;
    if (const int error = spawn(executable, arguments, outWrite.get(), errWrite.get(), pid); error != 0)
        return {{}, ProcessLaunchError(executable, error)};
    outWrite.reset();
    errWrite.reset();

    // Without a pidfd (old kernels) the child is looked at every 50 ms instead.
    const FileDescriptor pidFd(pidfdOpen(pid));
    const auto nextLook = [&](Clock::time_point until) {
        return pidFd.isOpen() ? until : std::min(until, Clock::now() + milliseconds(50));
    };
    Capture *captures[2] = {&out, &err};

    const Clock::time_point deadline = deadlineAfter(timeout);
    bool exited = hasExited(pid);
    while (!exited && Clock::now() < deadline) {
        pump(captures, pidFd.get(), nextLook(deadline));
        exited = hasExited(pid);
    }

    const bool timedOut = !exited;
    if (timedOut) {
        signalChild(pid, SIGTERM);
        const Clock::time_point graceEnd = Clock::now() + PosixProcessRunner::terminationGrace;
        while (!hasExited(pid) && Clock::now() < graceEnd)
            pump(captures, pidFd.get(), nextLook(graceEnd));
        // Whatever of the group is left, before the reap frees the group id.
        signalChild(pid, SIGKILL);
    }
    const int exitCode = reap(pid).value_or(ProcessRunResult::unknownExitCode);

    const Clock::time_point drainEnd = Clock::now() + PosixProcessRunner::drainAfterExit;
    while ((out.fd.isOpen() || err.fd.isOpen()) && Clock::now() < drainEnd)
        pump(captures, -1, drainEnd);
    out.fd.reset();
    err.fd.reset();

    return {{exitCode, strictUtf8(out), strictUtf8(err), timedOut}, std::nullopt};
}

QCoro::Task<ProcessRunResult> awaitOutcome(QFuture<Outcome> future)
{
    Outcome outcome = co_await future;
    if (outcome.error)
        throw *outcome.error;
    co_return outcome.result;
}

} // namespace

QCoro::Task<ProcessRunResult> PosixProcessRunner::run(QString executable, QStringList arguments, double timeout)
{
    // Not a coroutine itself: g++ 12 frees the captures twice of a lambda in a co_await expression.
    return awaitOutcome(QtConcurrent::run(processPool(), [executable = std::move(executable),
                                                          arguments = std::move(arguments), timeout] {
        return runBlocking(executable, arguments, timeout);
    }));
}

} // namespace keyloom
