// The guard against real processes. Only this file starts copies of the stand-in program, and each
// test's copies run a program file of their own, so a guard here never meets another test's copies.
// The guard probes the agent's own port, and ends only copies in its own network namespace, so each test
// runs the guard and the copies in a network namespace of the test's own, held by a sleeping process.
#include "KeyloomAgent/shell/ProcessTable.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

using namespace keyloom;
using namespace std::chrono_literals;

namespace {

const QString kCopy = QStringLiteral(KEYLOOM_INSTANCE_COPY);

// A child of this test with its standard output on a pipe. Killed and collected at the end if it still
// runs; until it is collected its pid cannot pass to another process.
class Child {
public:
    static std::unique_ptr<Child> start(const std::vector<std::string> &arguments,
                                        const std::vector<std::string> &extraEnvironment = {})
    {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0)
            return nullptr;
        std::vector<char *> argv;
        for (const std::string &argument : arguments)
            argv.push_back(const_cast<char *>(argument.c_str()));
        argv.push_back(nullptr);
        std::vector<char *> envp;
        for (char **entry = environ; *entry; ++entry)
            envp.push_back(*entry);
        for (const std::string &entry : extraEnvironment)
            envp.push_back(const_cast<char *>(entry.c_str()));
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        pid_t pid = 0;
        const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        if (failed) {
            close(out[0]);
            return nullptr;
        }
        return std::unique_ptr<Child>(new Child(pid, out[0]));
    }

    ~Child()
    {
        if (!m_status) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        close(m_out);
    }
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    pid_t pid() const { return m_pid; }

    // The next line of its output; none when none came in time.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout = 10s)
    {
        const QDeadlineTimer deadline(timeout);
        for (;;) {
            const size_t end = m_buffer.find('\n');
            if (end != std::string::npos) {
                std::string line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                return line;
            }
            pollfd watch{m_out, POLLIN, 0};
            if (poll(&watch, 1, int(deadline.remainingTime())) <= 0)
                return std::nullopt;
            char chunk[256];
            const ssize_t length = read(m_out, chunk, sizeof chunk);
            if (length <= 0)
                return std::nullopt;
            m_buffer.append(chunk, size_t(length));
        }
    }

    // Its wait status once it has ended; none while it still runs after the timeout.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout = 10s)
    {
        const QDeadlineTimer deadline(timeout);
        while (!m_status) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid)
                m_status = status;
            else if (deadline.hasExpired())
                break;
            else
                QThread::msleep(5);
        }
        return m_status;
    }

private:
    Child(pid_t pid, int out) : m_pid(pid), m_out(out) { }

    pid_t m_pid;
    int m_out;
    std::string m_buffer;
    std::optional<int> m_status;
};

bool networkNamespacesAvailable()
{
    const std::unique_ptr<Child> probe = Child::start({"unshare", "-n", "true"});
    const std::optional<int> status = probe ? probe->waitForExit() : std::nullopt;
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

std::string endedBy(const std::optional<int> &status)
{
    if (!status)
        return "still running";
    if (WIFSIGNALED(*status))
        return "signal " + std::to_string(WTERMSIG(*status));
    return "exit " + std::to_string(WEXITSTATUS(*status));
}

std::string signalName(int signal)
{
    return "signal " + std::to_string(signal);
}

std::string networkNamespaceOf(pid_t pid)
{
    return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/ns/net").string();
}

class SingleInstanceGuardLiveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!networkNamespacesAvailable())
            GTEST_SKIP() << "cannot make a network namespace here";
        ASSERT_TRUE(folder.isValid());
        holder = Child::start({"unshare", "-n", "sleep", "600"});
        ASSERT_TRUE(holder);
        const std::string ours = networkNamespaceOf(getpid());
        const QDeadlineTimer deadline(10s);
        while (networkNamespaceOf(holder->pid()) == ours && !deadline.hasExpired())
            QThread::msleep(2);
        ASSERT_NE(networkNamespaceOf(holder->pid()), ours);
    }

    // The command line that runs `arguments` in the test's network namespace (nsenter execs the program
    // in its own process, so the pid is the program's).
    std::vector<std::string> inNamespace(std::vector<std::string> arguments) const
    {
        arguments.insert(arguments.begin(),
                         {"nsenter", "--net=/proc/" + std::to_string(holder->pid()) + "/ns/net", "--"});
        return arguments;
    }

    // Runs the guard from a copy of `program`, in the test's network namespace; its trace records.
    std::vector<QJsonObject> runGuard(const QString &program, pid_t *guardPid)
    {
        const std::string traceFile = folder.filePath(QStringLiteral("trace.ndjson")).toStdString();
        const std::unique_ptr<Child> guard =
            Child::start(inNamespace({program.toStdString(), "guard"}), {"KEYLOOM_TEST_TRACE_FILE=" + traceFile});
        EXPECT_TRUE(guard);
        if (!guard)
            return {};
        *guardPid = guard->pid();
        EXPECT_EQ(endedBy(guard->waitForExit(30s)), "exit 0");
        QFile file(QString::fromStdString(traceFile));
        std::vector<QJsonObject> records;
        if (file.open(QIODevice::ReadOnly))
            for (const QByteArray &line : file.readAll().split('\n'))
                if (!line.isEmpty())
                    records.push_back(QJsonDocument::fromJson(line).object());
        return records;
    }

    // Folders of their own on the build's file system, where programs may run.
    QTemporaryDir folder{QFileInfo(kCopy).absolutePath() + QStringLiteral("/guard-live-XXXXXX")};
    std::unique_ptr<Child> holder;
};

QJsonObject data(const QJsonObject &record)
{
    return record.value(QStringLiteral("data")).toObject();
}

} // namespace

TEST_F(SingleInstanceGuardLiveTest, EndsEveryOtherCopyKillingOneThatIgnoresTermAndLeavesOtherProgramsAlone)
{
    const std::unique_ptr<Child> polite = Child::start(inNamespace({kCopy.toStdString(), "wait"}));
    const std::unique_ptr<Child> stubborn = Child::start(inNamespace({kCopy.toStdString(), "wait-ignoring-term"}));
    const std::unique_ptr<Child> stranger = Child::start(inNamespace({"sleep", "60"}));
    // A copy outside the namespace holds another port 9847 and is not the guard's to end.
    const std::unique_ptr<Child> elsewhere = Child::start({kCopy.toStdString(), "wait"});
    ASSERT_TRUE(polite && stubborn && stranger && elsewhere);
    ASSERT_EQ(polite->readLine(), "ready");
    ASSERT_EQ(stubborn->readLine(), "ready");
    ASSERT_EQ(elsewhere->readLine(), "ready");

    pid_t guardPid = 0;
    const std::vector<QJsonObject> trace = runGuard(kCopy, &guardPid);

    EXPECT_EQ(endedBy(polite->waitForExit()), signalName(SIGTERM));
    EXPECT_EQ(stubborn->readLine(), "term") << "asked to quit before it was killed";
    EXPECT_EQ(endedBy(stubborn->waitForExit()), signalName(SIGKILL));
    EXPECT_EQ(endedBy(stranger->waitForExit(0ms)), "still running");
    EXPECT_EQ(endedBy(elsewhere->waitForExit(0ms)), "still running");

    ASSERT_EQ(trace.size(), 2u);
    EXPECT_EQ(trace[0].value(QStringLiteral("message")).toString(), QStringLiteral("Replacing existing agent instance(s)"));
    EXPECT_EQ(data(trace[0]).value(QStringLiteral("otherCount")).toString(), QStringLiteral("2"));
    const QStringList pids = data(trace[0]).value(QStringLiteral("otherPIDs")).toString().split(QLatin1Char(','));
    EXPECT_EQ(std::set<QString>(pids.begin(), pids.end()),
              (std::set<QString>{QString::number(polite->pid()), QString::number(stubborn->pid())}));
    EXPECT_EQ(data(trace[0]).value(QStringLiteral("currentPID")).toString(), QString::number(guardPid));
    EXPECT_EQ(trace[1].value(QStringLiteral("message")).toString(), QStringLiteral("Port 9847 available"));
    EXPECT_EQ(data(trace[1]).value(QStringLiteral("attempt")).toString(), QStringLiteral("0"));
}

// A package upgrade writes the new program beside the old one and renames it over the old one's name;
// the agent still running is the old file, which now has no name.
TEST_F(SingleInstanceGuardLiveTest, AnAgentWhoseProgramWasReplacedByAnUpgradeIsEndedByTheNewOne)
{
    const QString installed = folder.filePath(QStringLiteral("keyloom-agent"));
    const QString upgrade = folder.filePath(QStringLiteral("keyloom-agent.new"));
    ASSERT_TRUE(QFile::copy(kCopy, installed));
    ASSERT_TRUE(QFile::copy(kCopy, upgrade));

    const std::unique_ptr<Child> old = Child::start(inNamespace({installed.toStdString(), "wait"}));
    ASSERT_TRUE(old);
    ASSERT_EQ(old->readLine(), "ready");
    ASSERT_EQ(rename(QFile::encodeName(upgrade).constData(), QFile::encodeName(installed).constData()), 0);

    const std::optional<ProcessRecord> record = ProcProcessTable::read(old->pid());
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->program.deleted);
    EXPECT_EQ(record->program.path, installed + QStringLiteral(" (deleted)"));

    pid_t guardPid = 0;
    const std::vector<QJsonObject> trace = runGuard(installed, &guardPid);
    EXPECT_EQ(endedBy(old->waitForExit()), signalName(SIGTERM));
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(data(trace[0]).value(QStringLiteral("otherPIDs")).toString(), QString::number(old->pid()));
}

TEST_F(SingleInstanceGuardLiveTest, AHandleReachesOnlyTheProcessThatWasListed)
{
    ProcProcessTable table;
    const std::unique_ptr<Child> sleeper = Child::start({"sleep", "60"});
    ASSERT_TRUE(sleeper);
    // posix_spawn returns once the child runs the new program.
    const std::optional<ProcessRecord> record = ProcProcessTable::read(sleeper->pid());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->realUid, getuid());
    struct stat file {};
    ASSERT_EQ(stat(QFile::encodeName(record->program.path).constData(), &file), 0);
    EXPECT_EQ(std::make_pair(record->program.device, record->program.inode), std::make_pair(file.st_dev, file.st_ino));

    // The pid showing another program than the one listed: no handle.
    ProcessRecord another = *record;
    another.program.inode += 1;
    EXPECT_FALSE(table.open(another));

    const std::unique_ptr<ProcessHandle> handle = table.open(*record);
    ASSERT_TRUE(handle);
    EXPECT_FALSE(handle->waitForEnd(0ms));
    ASSERT_EQ(kill(sleeper->pid(), SIGKILL), 0);
    EXPECT_EQ(endedBy(sleeper->waitForExit()), signalName(SIGKILL));
    EXPECT_TRUE(handle->waitForEnd(0ms));
    // Once it has ended its handle signals nothing, whoever gets the pid next, and no new handle is given.
    EXPECT_FALSE(handle->signal(0));
    EXPECT_FALSE(table.open(*record));
}
