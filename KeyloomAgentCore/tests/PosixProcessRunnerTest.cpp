/*
 * Runs real child processes through PosixProcessRunner and checks what comes back: exit code,
 * decoded streams, time-out flag, launch errors and leftover processes. Shell scripts go through
 * runShell(), which awaits the result; tests that need another executable or one runner for
 * several runs call run() directly. Some scripts print a process id, which the test reads from
 * standard output and looks up in /proc, so the checks need Linux. Tests that alter the stdin or
 * the SIGCHLD action of the whole test process put it back before they check the result.
 */
#include "KeyloomAgentCore/linux/PosixProcessRunner.h"
#include "KeyloomAgentCore/linux/ProcessLaunchError.h"
#include "support/ShortcutTestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <limits>

#include <fcntl.h>
#include <unistd.h>

namespace keyloom {

// GoogleTest finds this by argument-dependent lookup, so it has to stay outside the unnamed
// namespace, next to the type. The cut at 200 characters keeps megabytes of output from flooding a
// failure message.
void PrintTo(const ProcessRunResult &result, std::ostream *out)
{
    *out << "{exit " << result.exitCode << ", stdout \"" << result.standardOutput.left(200).toStdString()
         << "\", stderr \"" << result.standardError.left(200).toStdString() << "\", timedOut " << result.timedOut
         << "}";
}

namespace {

using testing::await;

const QString shell = QStringLiteral("/bin/sh");

ProcessRunResult runShell(const QString &script, double timeout = 20)
{
    PosixProcessRunner runner;
    return await(runner.run(shell, {QStringLiteral("-c"), script}, timeout));
}

// Whether a process is gone; a zombie nobody reaps counts as gone.
bool isGone(qint64 pid)
{
    // The stat line reads like "123 (sleep) Z 1 ...". The command name may itself hold spaces or
    // parentheses, so the state is looked for after the last ')': here that is at index 10 and the
    // state letter at 12. A text without ')' is what a process that vanished between open and read
    // leaves, and counts as gone.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray fields = stat.readAll();
    const qsizetype close = fields.lastIndexOf(')');
    return close < 0 || fields.mid(close + 2, 1) == "Z";
}

bool becomesGone(qint64 pid)
{
    // Signals act asynchronously, so the process gets 100 looks 50 ms apart, about 5 seconds, to
    // disappear.
    for (int i = 0; i < 100; ++i) {
        if (isGone(pid))
            return true;
        QThread::msleep(50);
    }
    return false;
}

struct ResultCase {
    const char *what;
    QString executable;
    QStringList arguments;
    ProcessRunResult expected;
};

TEST(PosixProcessRunner, ReportsExitCodeAndBothStreams)
{
    // Signals are reported the way a shell does it, so SIGKILL gives 128 + 9 = 137. Byte \377
    // cannot occur in UTF-8, which is why that stdout is expected empty while stderr keeps its
    // text. printf repeats its format for each argument, so the empty one shows up as the "||" in
    // the last row.
    const ResultCase cases[] = {
        {"silent success", QStringLiteral("/bin/true"), {}, {0, {}, {}, false}},
        {"exit status", shell, {"-c", "exit 7"}, {7, {}, {}, false}},
        {"UTF-8 on both streams, written just before exit", shell,
         {"-c", "printf 'h\\303\\251llo'; printf 'w\\303\\266rld\\n' >&2"},
         {0, QStringLiteral("h\u00e9llo"), QStringLiteral("w\u00f6rld\n"), false}},
        {"invalid UTF-8 empties only its own stream", shell, {"-c", "printf 'ok\\377'; printf 'fine' >&2; exit 1"},
         {1, {}, QStringLiteral("fine"), false}},
        {"closes its output early and is still waited for", shell, {"-c", "exec >&- 2>&-; sleep 0.2; exit 5"},
         {5, {}, {}, false}},
        {"ended by a signal", shell, {"-c", "kill -KILL $$"}, {128 + SIGKILL, {}, {}, false}},
        {"arguments reach the child as they are, with no shell between", QStringLiteral("/usr/bin/printf"),
         {"%s|", "a b", "$(echo x)", ";", "", "-n"},
         {0, QStringLiteral("a b|$(echo x)|;||-n|"), {}, false}},
    };
    PosixProcessRunner runner;
    for (const ResultCase &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(await(runner.run(c.executable, c.arguments, 20)), c.expected);
    }
}

TEST(PosixProcessRunner, StandardInputIsDevNullWhateverTheAgentsIs)
{
    // The test's own stdin becomes a pipe with data waiting, for the length of the run.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // Four bytes fit in the pipe's buffer, so the write does not block without a reader. With the
    // write end closed, a child that did inherit this pipe would print "leak" and end instead of
    // hanging in cat.
    ASSERT_EQ(::write(fds[1], "leak", 4), 4);
    ::close(fds[1]);
    const int savedStdin = ::dup(STDIN_FILENO);
    ASSERT_EQ(::dup2(fds[0], STDIN_FILENO), STDIN_FILENO);
    ::close(fds[0]);
    // From /dev/null cat prints nothing, so the link target has to be the whole output.
    const ProcessRunResult result = runShell(QStringLiteral("cat; readlink /proc/$$/fd/0"));
    ::dup2(savedStdin, STDIN_FILENO);
    ::close(savedStdin);
    EXPECT_EQ(result.standardOutput, QStringLiteral("/dev/null\n"));
}

TEST(PosixProcessRunner, ChildHasItsOwnProcessGroup)
{
    // Field 5 of the stat line is the process group. Splitting at spaces works because the name
    // "sh" has none, and $$ stays the outer shell's id inside $(...).
    const QStringList ids = runShell(QStringLiteral("echo $$ $(cut -d' ' -f5 /proc/$$/stat)")).standardOutput.split(u' ');
    ASSERT_EQ(ids.size(), 2);
    EXPECT_EQ(ids[0].toLongLong(), ids[1].trimmed().toLongLong()) << "the child leads its group";
    EXPECT_NE(ids[1].trimmed().toLongLong(), qint64(::getpgrp()));
}

TEST(PosixProcessRunner, InheritsNoDescriptorBeyondTheStandardThree)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0); // not close-on-exec, as a careless library might leave one
    // F_DUPFD takes the lowest free number from 47 up, so the real number is put into the script
    // instead of a fixed 47.
    const int leaked = ::fcntl(fds[0], F_DUPFD, 47);
    ASSERT_GE(leaked, 47);
    const ProcessRunResult result =
        runShell(QStringLiteral("for fd in 1 2 %1; do [ -e /proc/$$/fd/$fd ] && echo open || echo closed; done").arg(leaked));
    ::close(leaked);
    ::close(fds[0]);
    ::close(fds[1]);
    EXPECT_EQ(result.standardOutput, QStringLiteral("open\nopen\nclosed\n"));
}

TEST(PosixProcessRunner, TimeOutTerminatesTheWholeGroup)
{
    // A shell without job control leaves its background sleep in its own group, so a signal to the
    // group reaches both. The wait keeps the shell alive until the deadline.
    const ProcessRunResult result = runShell(QStringLiteral("sleep 1000 & echo $!; wait"), 2);
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.exitCode, 128 + SIGTERM);
    const qint64 grandchild = result.standardOutput.trimmed().toLongLong();
    ASSERT_GT(grandchild, 1) << "output read before the deadline is kept";
    EXPECT_TRUE(becomesGone(grandchild));
}

TEST(PosixProcessRunner, ChildIgnoringTerminationIsKilledAfterTheGrace)
{
    // An ignored signal stays ignored across fork and exec, so the sleep shrugs off SIGTERM as
    // well and SIGKILL has to end both.
    const ProcessRunResult result = runShell(QStringLiteral("trap '' TERM; sleep 1000 & echo $!; wait"), 2);
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.exitCode, 128 + SIGKILL);
    const qint64 grandchild = result.standardOutput.trimmed().toLongLong();
    ASSERT_GT(grandchild, 1);
    EXPECT_TRUE(becomesGone(grandchild));
}

TEST(PosixProcessRunner, NoTimeLeftTerminatesAtTheFirstLook)
{
    PosixProcessRunner runner;
    // NaN makes every ordering comparison false, so a plain "remaining <= 0" test would never fire
    // for it and the run would last the full 1000 seconds.
    for (const double timeout : {0.0, -3.0, std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(timeout);
        const ProcessRunResult result = await(runner.run(QStringLiteral("/bin/sleep"), {QStringLiteral("1000")}, timeout));
        EXPECT_TRUE(result.timedOut);
        EXPECT_EQ(result.exitCode, 128 + SIGTERM);
    }
}

TEST(PosixProcessRunner, BackgroundGrandchildHoldingThePipesDoesNotHoldTheRun)
{
    // Were the run to wait for the end of the pipes, it would last as long as the grandchild.
    const ProcessRunResult result = runShell(QStringLiteral("sleep 1000 & echo $!; echo started >&2"));
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.standardError, QStringLiteral("started\n"));
    const qint64 grandchild = result.standardOutput.trimmed().toLongLong();
    // Text that is no number converts to 0, and kill() with 0 would signal the test's own process
    // group. The check has to stay ahead of the kill.
    ASSERT_GT(grandchild, 1);
    EXPECT_FALSE(isGone(grandchild)) << "a grandchild of a finished run is left alone";
    ::kill(pid_t(grandchild), SIGKILL);
}

TEST(PosixProcessRunner, KeepsTheStartOfStdoutAndTheEndOfStderr)
{
    // "é\n" takes three bytes, C3 A9 0A, and 9000000 is a multiple of three. The kept tail is
    // "Z\n" plus limit - 2 bytes of the pattern, which leaves a remainder of 2, so it begins with
    // A9 0A. The stray A9 goes, which gives limit - 1 bytes starting with a line break.
    const qsizetype limit = PosixProcessRunner::outputLimit;
    // 9 MB of "é\n" and a last line on stderr: the cut at the limit falls inside a character.
    static_assert(PosixProcessRunner::outputLimit % 3 == 1);
    const ProcessRunResult result = runShell(QStringLiteral(
        "head -c 10000000 /dev/zero; printf 'first\\n' >&2; yes '\u00e9' | head -c 9000000 >&2; printf 'Z\\n' >&2"));
    EXPECT_FALSE(result.timedOut);
    // Both streams carry far more than a pipe buffer holds, so the runner has to go on reading
    // after it has stopped keeping stdout.
    EXPECT_EQ(result.exitCode, 0) << "the child was never blocked on a full pipe";
    EXPECT_EQ(result.standardOutput.size(), limit);
    EXPECT_EQ(result.standardError.toUtf8().size(), limit - 1) << "the split character is dropped, the rest decodes";
    EXPECT_TRUE(result.standardError.startsWith(QStringLiteral("\n\u00e9\n")));
    EXPECT_TRUE(result.standardError.endsWith(QStringLiteral("\u00e9\nZ\n"))) << "the end is where the reason is";
}

// With SIGCHLD ignored the kernel reaps the child itself, and waitpid() can no longer tell how it ended.
TEST(PosixProcessRunner, AChildWhoseEndCannotBeLearntIsNoSuccess)
{
    struct sigaction ignore {};
    struct sigaction saved {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    // The action applies to the whole process, so it is restored before the checks, and later
    // tests can learn exit codes again.
    ASSERT_EQ(::sigaction(SIGCHLD, &ignore, &saved), 0);
    PosixProcessRunner runner;
    const ProcessRunResult quick = await(runner.run(QStringLiteral("/bin/true"), {}, 20));
    const ProcessRunResult slow = runShell(QStringLiteral("sleep 0.2; echo done"));
    ::sigaction(SIGCHLD, &saved, nullptr);

    EXPECT_EQ(quick, (ProcessRunResult {ProcessRunResult::unknownExitCode, {}, {}, false}));
    EXPECT_EQ(slow, (ProcessRunResult {ProcessRunResult::unknownExitCode, QStringLiteral("done\n"), {}, false}));
}

TEST(PosixProcessRunner, AwaitingThreadKeepsRunning)
{
    testing::ensureApplication();
    PosixProcessRunner runner;
    // The task is started outside await(), hence the application is set up first. A run() that
    // blocked would return only after half a second, with the task already finished.
    QCoro::Task<ProcessRunResult> task = runner.run(QStringLiteral("/bin/sleep"), {QStringLiteral("0.5")}, 20);
    EXPECT_FALSE(task.isReady()) << "the call came back before the child ended";
    EXPECT_EQ(await(std::move(task)).exitCode, 0);
}

TEST(PosixProcessRunner, ChildThatCannotStartThrows)
{
    QTemporaryDir dir;
    const QString plainFile = dir.filePath(QStringLiteral("not-executable"));
    QFile file(plainFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n");
    file.close();

    struct Case {
        const char *what;
        QString executable;
        QStringList arguments;
        int errorNumber;
    };
    // A file made by QFile has no execute bit, and a folder cannot be executed, so both give
    // EACCES. exec takes C strings, which end at the first NUL, so "a\0b" could not arrive whole
    // and is expected to be refused with EINVAL.
    const Case cases[] = {
        {"missing file", dir.filePath(QStringLiteral("missing")), {}, ENOENT},
        {"file without execute permission", plainFile, {}, EACCES},
        {"a folder", dir.path(), {}, EACCES},
        {"NUL inside an argument", QStringLiteral("/bin/true"), {QStringLiteral("a") + QChar(0) + QStringLiteral("b")},
         EINVAL},
    };
    PosixProcessRunner runner;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        try {
            await(runner.run(c.executable, c.arguments, 5));
            // Reached when run() reports success; the failure is not fatal, so the remaining rows
            // still run.
            ADD_FAILURE() << "no error";
        } catch (const ProcessLaunchError &error) {
            EXPECT_EQ(error.errorNumber(), c.errorNumber);
            EXPECT_EQ(error.executable(), c.executable);
            EXPECT_TRUE(QString::fromUtf8(error.what()).contains(c.executable));
        }
    }
}

} // namespace
} // namespace keyloom
