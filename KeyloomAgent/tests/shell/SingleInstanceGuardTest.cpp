/*
 * Tests how a starting agent picks out other copies of itself, ends them and waits for its port,
 * without touching a real process. A fake process table hands the guard fixed records and scripted
 * handles and logs what is asked of those handles, a real loopback socket plays the busy port, and
 * an injected pause takes the place of sleeping. The guard's trace goes to a file in the test's
 * temporary folder. Tests compare the log, the pauses and the trace lines with what they expect,
 * so the trace settings must be in place before the guard runs and pending writes must be finished
 * before the file is read.
 */
#include "KeyloomAgent/shell/SingleInstanceGuard.h"
#include "KeyloomAgent/trace/DebugTrace.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <csignal>
#include <map>
#include <set>
#include <string>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace keyloom;
using namespace std::chrono_literals;

namespace {

constexpr uid_t ourUid = 1000;
constexpr pid_t ourPid = 4242;
const ProgramFile ourProgram{64769, 131, false, QStringLiteral("/usr/bin/keyloom-agent")};
// The network namespace is left at its default, so records built the same way count as sharing
// ours; a row that wants another namespace sets the fourth field.
const ProcessRecord ourProcess{ourPid, ourUid, ourProgram};

// A file on our own device, so only the inode and the path can set it apart from our program.
ProgramFile otherProgram(ino_t inode, const QString &path)
{
    return {ourProgram.device, inode, false, path};
}

// How a fake process answers the guard.
struct Behaviour {
    // Whether the TERM request succeeds at all. When false, the signal call returns false and the
    // process carries on, whatever endsOnTerm says.
    bool acceptsTerm = true;
    bool endsOnTerm = true;
    bool endsOnKill = true;
};

// A process table of records and scripted processes; every request the guard makes is logged, in order,
// as "<pid> TERM", "<pid> TERM refused", "<pid> KILL", "<pid> wait <ms>".
class FakeProcessTable : public ProcessTable {
public:
    // Set to nullopt to play a guard that cannot read its own program.
    std::optional<ProcessRecord> own = ourProcess;
    std::vector<ProcessRecord> records;
    // A pid without an entry gets the defaults, a process that quits on the first TERM.
    std::map<pid_t, Behaviour> behaviours;
    // Pids that are still listed in the records but are gone by the time the guard asks for a
    // handle.
    std::set<pid_t> endedBeforeOpening;
    std::vector<std::string> log;

    std::optional<ProcessRecord> ownProcess() override { return own; }
    std::vector<ProcessRecord> processes() override { return records; }

    // The handle keeps a reference to this table for its script and the log, so the table must
    // outlive it. A null result plays a process that ended between listing and opening.
    std::unique_ptr<ProcessHandle> open(const ProcessRecord &process) override
    {
        if (endedBeforeOpening.count(process.pid))
            return nullptr;
        return std::make_unique<Handle>(*this, process.pid);
    }

private:
    class Handle : public ProcessHandle {
    public:
        Handle(FakeProcessTable &table, pid_t pid) : m_table(table), m_pid(pid) { }

        bool signal(int signal) override
        {
            // The lookup adds a default entry for an unknown pid, which is why unscripted
            // processes are polite.
            const Behaviour behaviour = m_table.behaviours[m_pid];
            if (signal == SIGTERM && !behaviour.acceptsTerm) {
                note("TERM refused");
                return false;
            }
            note(signal == SIGTERM ? "TERM" : signal == SIGKILL ? "KILL" : "signal " + std::to_string(signal));
            if ((signal == SIGTERM && behaviour.endsOnTerm) || (signal == SIGKILL && behaviour.endsOnKill))
                m_ended = true;
            // True means the signal was delivered, not that the process ended: a process that
            // ignores TERM also returns true here, and only waitForEnd shows that it is still
            // there.
            return true;
        }

        // Answers at once from the script, so a 100 ms wait costs no time; the timeout is only
        // logged, for the tests to check.
        bool waitForEnd(std::chrono::milliseconds timeout) override
        {
            note("wait " + std::to_string(timeout.count()));
            return m_ended;
        }

    private:
        void note(const std::string &what) { m_table.log.push_back(std::to_string(m_pid) + ' ' + what); }

        FakeProcessTable &m_table;
        pid_t m_pid;
        bool m_ended = false;
    };
};

// A TCP port held by a listening socket on loopback, until released.
class HeldPort {
public:
    // The port in the address stays 0, so the system picks a free one and getsockname reads back
    // which. If a step fails the socket is closed and port() stays 0.
    HeldPort()
    {
        m_socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(m_socket, reinterpret_cast<sockaddr *>(&address), length) != 0 || listen(m_socket, 1) != 0 ||
            getsockname(m_socket, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            release();
        else
            m_port = ntohs(address.sin_port);
    }
    ~HeldPort() { release(); }
    HeldPort(const HeldPort &) = delete;
    HeldPort &operator=(const HeldPort &) = delete;

    quint16 port() const { return m_port; }
    // May be called more than once, as the destructor calls it again after a test has let the port
    // go. The number in m_port is kept, so port() still names the port that was freed.
    void release()
    {
        if (m_socket >= 0)
            close(m_socket);
        m_socket = -1;
    }

private:
    int m_socket = -1;
    quint16 m_port = 0;
};

class SingleInstanceGuardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // No application runs in this test, so the trace posts nothing; the file gets every line.
        DebugTrace::setSettings({QStringLiteral("482913"), folder.filePath(QStringLiteral("trace.ndjson")),
                                 QUrl(QStringLiteral("http://127.0.0.1:7820/ingest/test"))});
        // The HeldPort constructor cannot report a failure, so a zero port is caught here before a
        // test relies on it.
        ASSERT_NE(held.port(), 0);
    }
    // The settings are shared by the whole test program, so they are put back for the tests that
    // follow.
    void TearDown() override { DebugTrace::setSettings(DebugTrace::buildSettings()); }

    // The port wait on the held port; the sleeps are counted, and the port is let go at the sleep given.
    SingleInstanceGuard::PortWait portWait(int releaseAtSleep = -1)
    {
        // The count is at least 1 when compared, so the default of -1 never releases the port.
        // With 3, the third pause closes the socket and the probe after it can bind. The callback
        // holds a pointer to the fixture and must not outlive it.
        return {held.port(), [this, releaseAtSleep](std::chrono::milliseconds pause) {
                    sleeps.push_back(pause);
                    if (int(sleeps.size()) == releaseAtSleep)
                        held.release();
                }};
    }

    // Two lines are equal when all three fields are; PrintTo lets gtest show a mismatch as
    // readable text rather than bytes.
    struct TraceLine {
        QString location;
        QString message;
        QJsonObject data;
        bool operator==(const TraceLine &) const = default;
        friend void PrintTo(const TraceLine &line, std::ostream *os)
        {
            *os << line.location.toStdString() << " \"" << line.message.toStdString() << "\" "
                << QJsonDocument(line.data).toJson(QJsonDocument::Compact).toStdString();
        }
    };

    std::vector<TraceLine> traceLines()
    {
        // Without this wait the file could be read before the guard's last lines are in it.
        DebugTrace::waitForPendingWrites();
        QFile file(folder.filePath(QStringLiteral("trace.ndjson")));
        std::vector<TraceLine> lines;
        // A file that cannot be opened counts as no lines, which is what a test sees when nothing
        // was traced.
        if (!file.open(QIODevice::ReadOnly))
            return lines;
        for (const QByteArray &line : file.readAll().split('\n')) {
            // Splitting at line ends leaves an empty piece after the last one.
            if (line.isEmpty())
                continue;
            const QJsonObject record = QJsonDocument::fromJson(line).object();
            // These two fields are checked on each record here, so the expected lines need not
            // repeat them.
            EXPECT_EQ(record.value(QStringLiteral("runId")).toString(), QStringLiteral("post-fix-v3"));
            EXPECT_EQ(record.value(QStringLiteral("hypothesisId")).toString(), QStringLiteral("A"));
            lines.push_back({record.value(QStringLiteral("location")).toString(),
                             record.value(QStringLiteral("message")).toString(),
                             record.value(QStringLiteral("data")).toObject()});
        }
        return lines;
    }

    // The numbers are traced as JSON strings, so the count is "1" and not 1; a number would
    // compare unequal.
    static TraceLine replacing(const QString &count, const QString &pids)
    {
        return {QStringLiteral("SingleInstanceGuard.enforce"), QStringLiteral("Replacing existing agent instance(s)"),
                QJsonObject{{QStringLiteral("otherCount"), count},
                            {QStringLiteral("otherPIDs"), pids},
                            {QStringLiteral("currentPID"), QString::number(ourPid)}}};
    }
    // The message text names 9847 whichever port is probed; the tests here probe the port a
    // HeldPort was given.
    static TraceLine portAvailable(const QString &attempt)
    {
        return {QStringLiteral("SingleInstanceGuard.waitForPortRelease"), QStringLiteral("Port 9847 available"),
                QJsonObject{{QStringLiteral("attempt"), attempt}}};
    }
    static TraceLine portInUse(const QString &maxAttempts)
    {
        return {QStringLiteral("SingleInstanceGuard.waitForPortRelease"),
                QStringLiteral("Port 9847 still in use after terminating other agents"),
                QJsonObject{{QStringLiteral("maxAttempts"), maxAttempts}}};
    }

    QTemporaryDir folder;
    HeldPort held;
    // Grows for the length of one test; gtest builds a new fixture for the next.
    std::vector<std::chrono::milliseconds> sleeps;
};

} // namespace

TEST_F(SingleInstanceGuardTest, OnlyOtherCopiesOfOurProgramRunByOurUserAreCopies)
{
    // Linux adds " (deleted)" to the program path of a process whose file has been removed or
    // replaced. The inode differs from ours, so only the name can tie this file to our program.
    ProgramFile replaced = otherProgram(99, ourProgram.path + QStringLiteral(" (deleted)"));
    replaced.deleted = true;
    ProgramFile removedElsewhere = otherProgram(98, QStringLiteral("/opt/keyloom-agent (deleted)"));
    removedElsewhere.deleted = true;
    struct Row {
        const char *name;
        ProcessRecord process;
        bool isCopy;
    };
    // A copy is either the same device and inode under whatever name, or a deleted file whose path
    // without the suffix is ours. It must also share our user and network namespace, have a pid
    // above 1 and not be ourselves. For example, pid 5009 has the suffix in its name but is not
    // marked deleted, so it is no copy.
    const Row rows[] = {
        {"a copy of our program", {5000, ourUid, ourProgram}, true},
        {"our program under another name (a link to the same file)",
         {5001, ourUid, {ourProgram.device, ourProgram.inode, false, QStringLiteral("/home/me/bin/agent")}},
         true},
        {"the file under our name before an upgrade replaced it", {5002, ourUid, replaced}, true},
        {"a process of another user running our program", {5003, ourUid + 1, ourProgram}, false},
        {"a copy in another network namespace", {5010, ourUid, ourProgram, ourProcess.networkNamespace + 1}, false},
        {"another user's copy from before an upgrade", {5004, ourUid + 1, replaced}, false},
        {"another program", {5005, ourUid, otherProgram(77, QStringLiteral("/usr/bin/sleep"))}, false},
        {"another program with our file's name", {5006, ourUid, otherProgram(78, ourProgram.path)}, false},
        {"the same inode on another device", {5007, ourUid, {ourProgram.device + 1, ourProgram.inode, false, ourProgram.path}},
         false},
        {"a removed program that had another name", {5008, ourUid, removedElsewhere}, false},
        {"a file really named like a removed one",
         {5009, ourUid, otherProgram(97, ourProgram.path + QStringLiteral(" (deleted)"))}, false},
        {"pid 1", {1, ourUid, ourProgram}, false},
        {"pid 0", {0, ourUid, ourProgram}, false},
        {"a negative pid", {-1, ourUid, ourProgram}, false},
        {"our own pid", {ourPid, ourUid, ourProgram}, false},
    };
    for (const Row &row : rows)
        EXPECT_EQ(SingleInstanceGuard::isOtherCopy(row.process, ourProcess), row.isCopy) << row.name;
}

TEST_F(SingleInstanceGuardTest, AmongAllProcessesOnlyTheCopyIsSignalled)
{
    FakeProcessTable table;
    table.records = {
        {3001, ourUid + 1, ourProgram},                                      // another user
        {3002, ourUid, otherProgram(77, QStringLiteral("/usr/bin/sleep"))}, // another program
        {1, ourUid, ourProgram},                                             // pid 1
        {ourPid, ourUid, ourProgram},                                        // ourselves
        {3005, ourUid, ourProgram},                                          // a copy
    };
    // Freed beforehand, so the first probe binds and the trace reports attempt 0.
    held.release();
    SingleInstanceGuard::enforce(table, portWait());
    EXPECT_EQ(table.log, (std::vector<std::string>{"3005 TERM", "3005 wait 100"}));
    EXPECT_EQ(traceLines(), (std::vector<TraceLine>{replacing("1", "3005"), portAvailable("0")}));
}

TEST_F(SingleInstanceGuardTest, EachCopyIsAskedToQuitThenKilledWhenStillThere100msLater)
{
    FakeProcessTable table;
    table.records = {{201, ourUid, ourProgram}, {202, ourUid, ourProgram}, {203, ourUid, ourProgram},
                     {204, ourUid, ourProgram}};
    table.behaviours[201] = {};                                                           // quits on TERM
    table.behaviours[202] = {.acceptsTerm = true, .endsOnTerm = false, .endsOnKill = true};  // ignores TERM
    table.behaviours[203] = {.acceptsTerm = false, .endsOnTerm = false, .endsOnKill = true}; // refuses TERM
    table.behaviours[204] = {.acceptsTerm = false, .endsOnTerm = false, .endsOnKill = false}; // survives all
    held.release();
    SingleInstanceGuard::enforce(table, portWait());
    // The 100 ms wait follows the first signal that was accepted, and a KILL follows a wait that
    // ends with the process still there. So 202 gets its KILL after the wait, 203 gets it at once
    // because TERM was refused, and 204 gets a second one after the wait fails.
    EXPECT_EQ(table.log, (std::vector<std::string>{
                             "201 TERM", "201 wait 100",                      //
                             "202 TERM", "202 wait 100", "202 KILL",          //
                             "203 TERM refused", "203 KILL", "203 wait 100",  //
                             "204 TERM refused", "204 KILL", "204 wait 100", "204 KILL"}));
    // The port is probed even though 204 is still there: a copy that cannot be ended does not stop
    // the start.
    EXPECT_EQ(traceLines(), (std::vector<TraceLine>{replacing("4", "201,202,203,204"), portAvailable("0")}));
}

TEST_F(SingleInstanceGuardTest, WithoutAnotherCopyNothingIsTracedOrProbed)
{
    struct Row {
        const char *name;
        std::optional<ProcessRecord> own;
        std::vector<ProcessRecord> records;
        std::set<pid_t> endedBeforeOpening;
    };
    // In the second row 301 is listed as a copy, but opening it gives no handle, so there is
    // nothing to replace. In the third there is no program of our own to compare with, so 302 is
    // left alone.
    const Row rows[] = {
        {"only ourselves", ourProcess, {ourProcess}, {}},
        {"the copy ended before it could be held", ourProcess, {ourProcess, {301, ourUid, ourProgram}}, {301}},
        {"our own program cannot be read", std::nullopt, {{302, ourUid, ourProgram}}, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        FakeProcessTable table;
        table.own = row.own;
        table.records = row.records;
        table.endedBeforeOpening = row.endedBeforeOpening;
        // The port stays held: a probe would sleep and trace.
        SingleInstanceGuard::enforce(table, portWait());
        EXPECT_TRUE(table.log.empty());
        EXPECT_TRUE(sleeps.empty());
        EXPECT_TRUE(traceLines().empty());
    }
}

TEST_F(SingleInstanceGuardTest, APortStillHeldAfterTheCopiesEndedIsProbed50TimesAndTheStartGoesOn)
{
    FakeProcessTable table;
    table.records = {{401, ourUid, ourProgram}};
    SingleInstanceGuard::enforce(table, portWait());
    // Each failed probe is followed by a pause, the last one included, so 50 probes make 50
    // pauses, 5 seconds in a real start.
    EXPECT_EQ(sleeps, std::vector<std::chrono::milliseconds>(50, 100ms));
    EXPECT_EQ(traceLines(), (std::vector<TraceLine>{replacing("1", "401"), portInUse("50")}));
}

TEST_F(SingleInstanceGuardTest, ThePortIsProbedUntilItBindsOrTheProbesRunOut)
{
    struct Row {
        const char *name;
        int maxAttempts;
        int releaseAtSleep; // -1: never
        bool releasedFirst;
        size_t sleeps;
        TraceLine trace;
    };
    // Attempts count from 0. Freed at the third pause with 50 allowed, probes 0, 1 and 2 fail and
    // probe 3 binds, giving "3". With only 3 allowed, the same release comes after the last probe,
    // so the port is still reported in use.
    const Row rows[] = {
        {"free at the first probe", 50, -1, true, 0, portAvailable("0")},
        {"freed after three failed probes", 50, 3, false, 3, portAvailable("3")},
        {"freed after the last probe's sleep", 3, 3, false, 3, portInUse("3")},
        {"no probe at all", 0, -1, false, 0, portInUse("0")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row must read only its own trace. The row before has already waited for its writes,
        // so none of its lines can turn up later.
        QFile::remove(folder.filePath(QStringLiteral("trace.ndjson")));
        // A released port cannot be taken again by the same object, so each row holds a new one
        // instead of the fixture's.
        HeldPort port;
        ASSERT_NE(port.port(), 0);
        if (row.releasedFirst)
            port.release();
        std::vector<std::chrono::milliseconds> slept;
        SingleInstanceGuard::waitForPortRelease(row.maxAttempts, {port.port(), [&](std::chrono::milliseconds pause) {
                                                                      slept.push_back(pause);
                                                                      if (int(slept.size()) == row.releaseAtSleep)
                                                                          port.release();
                                                                  }});
        EXPECT_EQ(slept, std::vector<std::chrono::milliseconds>(row.sleeps, 100ms));
        EXPECT_EQ(traceLines(), std::vector<TraceLine>{row.trace});
    }
}
