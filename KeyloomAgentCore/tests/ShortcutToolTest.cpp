// The keyloom-shortcuts tool end to end, through the live process runner, the catalog and the
// Shortcut runner, over a private Shortcuts folder.
#include "KeyloomAgentCore/ShortcutsCatalog.h"
#include "KeyloomAgentCore/ShortcutsRunner.h"
#include "KeyloomAgentCore/linux/PosixProcessRunner.h"
#include "support/ExecutorResultPrinting.h"
#include "support/ShortcutTestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <gtest/gtest.h>

namespace keyloom {

namespace {

using testing::await;
using testing::TemporaryShortcutFolder;

#ifdef KEYLOOM_SHORTCUTS_TOOL
// QStringLiteral needs a string literal, so the build has to define the macro with its quotes.
const QString tool = QStringLiteral(KEYLOOM_SHORTCUTS_TOOL);
#else
const QString tool;
#endif

// An empty command still writes the key, with an empty array; tests use this for files that must
// be turned down.
QByteArray shortcutFile(const QString &name, const QString &identifier, const QStringList &command)
{
    QJsonObject object {{"name", name}, {"identifier", identifier}, {"command", QJsonArray::fromStringList(command)}};
    return QJsonDocument(object).toJson();
}

// A file that cannot be opened reads as empty, so callers cannot tell a missing file from an empty
// one. The time-out test relies on this when a process has left /proc.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// GoogleTest builds a new fixture object for each test, so no test sees the files another one
// wrote.
class ShortcutToolEndToEnd : public ::testing::Test {
protected:
    // A skip in SetUp also keeps the test body from running, so no test tries to start a tool with
    // an empty path.
    void SetUp() override
    {
        if (tool.isEmpty())
            GTEST_SKIP() << "keyloom-shortcuts is not part of this build";
    }

    QString marker() const { return folder.root() + QStringLiteral("/marker"); }

    TemporaryShortcutFolder folder;
};

const QString idA = QStringLiteral("6F1C2B1E-0C7A-4B8E-9D3F-2A5B7C9E1D40");
const QString idB = QStringLiteral("A0B1C2D3-E4F5-4A6B-8C7D-9E0F1A2B3C4D");

// Eight files go in and two come out. Left out are an identifier that is no UUID, an empty
// command, a name with a line break, broken JSON, a hidden file and one without the .json ending.
TEST_F(ShortcutToolEndToEnd, ListsTheReadableShortcutFilesInNameOrder)
{
    folder.write(QStringLiteral("b.json"), shortcutFile(QStringLiteral("Mail (work)"), idB, {QStringLiteral("true")}));
    // The spaces around the name and the lower-case identifier are put in on purpose: the list
    // must hold "Open" and the upper-case form.
    folder.write(QStringLiteral("a.json"), shortcutFile(QStringLiteral("  Open  "), idA.toLower(), {QStringLiteral("true")}));
    folder.write(QStringLiteral("c.json"), shortcutFile(QStringLiteral("No id"), QStringLiteral("com.example"), {"true"}));
    folder.write(QStringLiteral("d.json"), shortcutFile(QStringLiteral("No command"), idA, {}));
    folder.write(QStringLiteral("e.json"), shortcutFile(QStringLiteral("Two\nlines"), idA, {QStringLiteral("true")}));
    folder.write(QStringLiteral("f.json"), "{not json");
    folder.write(QStringLiteral(".hidden.json"), shortcutFile(QStringLiteral("Hidden"), idA, {QStringLiteral("true")}));
    folder.write(QStringLiteral("notes.txt"), shortcutFile(QStringLiteral("Text"), idA, {QStringLiteral("true")}));

    // The comparison depends on order. It matches the file names, a.json before b.json, though
    // b.json was written first and "Mail" would sort before "Open".
    const QList<CatalogShortcut> expected {{"Open", idA}, {"Mail (work)", idB}};
    EXPECT_EQ(await(ShortcutsCatalog(tool).list()), expected);
}

TEST_F(ShortcutToolEndToEnd, EmptyOrMissingFolderListsNothing)
{
    EXPECT_EQ(await(ShortcutsCatalog(tool).list()), QList<CatalogShortcut>());
    // The second listing runs with the folder itself gone, and must give the same empty list as a
    // folder without files.
    QDir(folder.path()).removeRecursively();
    EXPECT_EQ(await(ShortcutsCatalog(tool).list()), QList<CatalogShortcut>());
}

TEST_F(ShortcutToolEndToEnd, RunsTheCommandWithoutAShellAndWithoutInput)
{
    // The marker path holds a space and a quote: it reaches the command as one argument.
    const QString target = folder.root() + QStringLiteral("/it's a marker");
    // With sh -c, the word after the script becomes $0 and the target becomes $1. $$ is the
    // shell's own process id, so readlink tells what the command got as standard input. The shell
    // here is the Shortcut's own program; another one in between would stumble over the quote in
    // the path.
    folder.write(QStringLiteral("a.json"),
                 shortcutFile(QStringLiteral("Stdin"), idA,
                              {QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                               QStringLiteral("readlink /proc/$$/fd/0 > \"$1\""), QStringLiteral("sh"), target}));
    const ShortcutsRunner runner(tool);
    EXPECT_EQ(await(runner.run(idA)), ShortcutRunResult::ok(idA));
    EXPECT_EQ(readAll(target), "/dev/null\n");

    // Without this the second read could pass on what the first run left behind.
    QFile::remove(target);
    // The result carries the identifier as the caller spelled it, not as the file does.
    EXPECT_EQ(await(runner.run(idA.toLower())), ShortcutRunResult::ok(idA.toLower())) << "any letter case";
    EXPECT_EQ(readAll(target), "/dev/null\n");
}

TEST_F(ShortcutToolEndToEnd, FailuresAreSortedByWhatTheToolSays)
{
    const QString unknown = QStringLiteral("00000000-0000-4000-8000-000000000000");
    const QString failing = QStringLiteral("11111111-1111-4111-8111-111111111111");
    const QString unstartable = QStringLiteral("22222222-2222-4222-8222-222222222222");
    const QString interrupted = QStringLiteral("33333333-3333-4333-8333-333333333333");
    const QString unreadable = QStringLiteral("44444444-4444-4444-8444-444444444444");
    folder.write(QStringLiteral("failing.json"),
                 shortcutFile(QStringLiteral("Fails"), failing,
                              {QStringLiteral("/bin/sh"), QStringLiteral("-c"), QStringLiteral("echo 'disk full' >&2; exit 3")}));
    folder.write(QStringLiteral("unstartable.json"),
                 shortcutFile(QStringLiteral("Gone"), unstartable, {QStringLiteral("/nonexistent/program")}));
    // The shell sends the signal to itself, so it ends by SIGTERM instead of an exit status, and
    // that counts as cancelled.
    folder.write(QStringLiteral("interrupted.json"),
                 shortcutFile(QStringLiteral("Stopped"), interrupted,
                              {QStringLiteral("/bin/sh"), QStringLiteral("-c"), QStringLiteral("kill -TERM $$")}));
    // A file that names the identifier but cannot be read as a Shortcut.
    folder.write(QStringLiteral("unreadable.json"), shortcutFile(QStringLiteral("No command"), unreadable, {}));

    using enum ShortcutErrorCode;
    // A command that ran and failed gives its standard error followed by a line with the exit
    // status. One that never started has no status, so its message names the program instead.
    const struct {
        QString identifier;
        ShortcutErrorCode code;
        QString message;
    } cases[] = {
        {unknown, notFound, ShortcutsRunner::notFoundText},
        {failing, runFailed, QStringLiteral("disk full\nThe Shortcut failed (exit status 3).")},
        {unstartable, runFailed, QStringLiteral("Could not start /nonexistent/program: no such program.")},
        {interrupted, cancelled, ShortcutsRunner::cancelledText},
        {unreadable, notFound, ShortcutsRunner::notFoundText},
    };
    const ShortcutsRunner runner(tool);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.identifier.toStdString());
        EXPECT_EQ(await(runner.run(c.identifier)), ShortcutRunResult::error(c.identifier, c.code, c.message));
    }
}

// The phone reads the tool's stderr with the words that break a match taken out again.
ShortcutRunResult asRead(ShortcutRunResult result)
{
    // U+2060, the word joiner, has no width: a message holding it looks the same when printed but
    // compares as different.
    if (result.message)
        result.message->remove(QChar(0x2060));
    return result;
}

QStringList script(const QString &text)
{
    return {QStringLiteral("/bin/sh"), QStringLiteral("-c"), text};
}

// The code has to follow from how the command ended, whatever it printed. Exit status 127 with
// "not found" is still a failed run, while 143, which is 128 plus 15 for SIGTERM, is a
// cancellation even when the output says "not found".
TEST_F(ShortcutToolEndToEnd, TheCommandsOwnWordsNeverDecideTheCode)
{
    using enum ShortcutErrorCode;
    // The pauses in the split case make "can" and "cel", then "not fo" and "und", arrive as
    // separate writes, so handling each piece on its own would miss both words. The "permission"
    // case ends without a line break, so its last word must not be lost or left waiting for more.
    const struct {
        const char *what;
        QStringList command;
        ShortcutErrorCode code;
        QString message;
    } cases[] = {
        {"a shell's missing program", script("echo 'sh: 1: x: not found' >&2; exit 127"), runFailed,
         QStringLiteral("sh: 1: x: not found\nThe Shortcut failed (exit status 127).")},
        {"every word in capitals",
         script("echo \"NOT FOUND, COULDN'T FIND, DOES NOT EXIST, CANCEL, USER CANCELLED\" >&2;"
                "echo 'Not Authorized, Permission, Not Allowed, Privacy' >&2; exit 1"),
         runFailed,
         QStringLiteral("NOT FOUND, COULDN'T FIND, DOES NOT EXIST, CANCEL, USER CANCELLED\n"
                        "Not Authorized, Permission, Not Allowed, Privacy\nThe Shortcut failed (exit status 1).")},
        {"a word written in pieces", script("printf 'can' >&2; sleep 0.2; printf 'cel, not fo' >&2; sleep 0.2; "
                                            "printf 'und' >&2; exit 2"),
         runFailed, QStringLiteral("cancel, not found\nThe Shortcut failed (exit status 2).")},
        {"a word right at the end", script("printf 'permission' >&2; exit 1"), runFailed,
         QStringLiteral("permission\nThe Shortcut failed (exit status 1).")},
        {"cancelled by exit status, whatever it said", script("echo 'not found' >&2; exit 143"), cancelled,
         ShortcutsRunner::cancelledText},
        {"cancelled by a signal", script("echo 'privacy' >&2; kill -INT $$"), cancelled,
         ShortcutsRunner::cancelledText},
        {"a program whose name holds a word", {QStringLiteral("/nonexistent/cancel-not-found")}, runFailed,
         QStringLiteral("Could not start /nonexistent/cancel-not-found: no such program.")},
    };
    const ShortcutsRunner runner(tool);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The same file is overwritten for each case, so every run has to read it afresh.
        folder.write(QStringLiteral("a.json"), shortcutFile(QStringLiteral("A"), idA, c.command));
        EXPECT_EQ(asRead(await(runner.run(idA))), ShortcutRunResult::error(idA, c.code, c.message));
    }

    // The echo is the last command and succeeds, so the script ends with status 0 and its standard
    // error must not matter.
    folder.write(QStringLiteral("a.json"), shortcutFile(QStringLiteral("A"), idA, script("echo 'not found' >&2")));
    EXPECT_EQ(await(runner.run(idA)), ShortcutRunResult::ok(idA)) << "a success is a success";
}

TEST_F(ShortcutToolEndToEnd, ALongStandardErrorReachesThePhoneAsItsEnd)
{
    // 3 MB, then the last words.
    folder.write(QStringLiteral("a.json"),
                 shortcutFile(QStringLiteral("Noisy"), idA,
                              script("head -c 3000000 /dev/zero | tr '\\0' x >&2; echo >&2;"
                                     "echo 'disk full' >&2; exit 1")));
    // Three million bytes are far more than a Linux pipe holds by default, so the command can only
    // finish if its standard error is read while it runs.
    const ShortcutRunResult result = await(ShortcutsRunner(tool).run(idA));
    // These two stop the test on failure, because the lines below dereference the message.
    ASSERT_EQ(result.code, ShortcutErrorCode::runFailed);
    ASSERT_TRUE(result.message);
    // The limit includes the ellipsis in front, so one character less than the limit is kept from
    // the end of the text.
    EXPECT_EQ(result.message->size(), ShortcutsRunner::messageLimit);
    EXPECT_TRUE(result.message->startsWith(QStringLiteral("\u2026xxx"))) << result.message->left(20).toStdString();
    EXPECT_TRUE(result.message->endsWith(QStringLiteral("x\ndisk full\nThe Shortcut failed (exit status 1).")));
}

TEST_F(ShortcutToolEndToEnd, TakesWhatFollowsRunLiterally)
{
    // A Shortcut that works is in the folder, so an argument such as the identifier with a dash in
    // front is refused for its spelling and not because there is nothing to find.
    folder.write(QStringLiteral("a.json"), shortcutFile(QStringLiteral("A"), idA, {QStringLiteral("true")}));
    PosixProcessRunner process;
    // Words that look like an option or a subcommand are still taken as identifiers after "run":
    // status 1, and standard error repeats them unchanged.
    const struct {
        QStringList arguments;
        ProcessRunResult expected;
    } cases[] = {
        {{"run", "--help"}, {1, {}, QStringLiteral("Shortcut not found: --help\n"), false}},
        {{"run", "-" + idA}, {1, {}, QStringLiteral("Shortcut not found: -") + idA + u'\n', false}},
        {{"run", "list"}, {1, {}, QStringLiteral("Shortcut not found: list\n"), false}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        EXPECT_EQ(await(process.run(tool, c.arguments, 20)), c.expected);
    }
    // Too few arguments, too many, or an option where none belongs end in status 64 with the usage
    // text, unlike the status 1 of an identifier that is not found.
    for (const QStringList &usage : {QStringList {}, QStringList {"run"}, QStringList {"run", idA, "x"},
                                     QStringList {"list", "--bogus"}, QStringList {"--show-identifiers"}}) {
        SCOPED_TRACE(usage.join(u' ').toStdString());
        const ProcessRunResult result = await(process.run(tool, usage, 20));
        EXPECT_EQ(result.exitCode, 64);
        EXPECT_TRUE(result.standardError.startsWith(QStringLiteral("usage: keyloom-shortcuts"))) << result.standardError.toStdString();
    }
}

TEST_F(ShortcutToolEndToEnd, TimeOutStopsTheShortcutsCommandToo)
{
    // The shell writes its process id and then becomes sleep through exec, which keeps the id. The
    // marker thus names the very process that must be gone later.
    folder.write(QStringLiteral("a.json"),
                 shortcutFile(QStringLiteral("Slow"), idA,
                              {QStringLiteral("/bin/sh"), QStringLiteral("-c"), QStringLiteral("echo $$ > \"$1\"; exec sleep 1000"),
                               QStringLiteral("sh"), marker()}));
    // The limit must be long enough for the command to write the marker and far shorter than its
    // sleep.
    const ShortcutsRunner runner(tool, nullptr, 2.0);
    EXPECT_EQ(await(runner.run(idA)), ShortcutRunResult::error(idA, ShortcutErrorCode::timedOut, ShortcutsRunner::timedOutText));

    // A missing or unreadable marker converts to 0, and the assertion stops the test before it
    // looks up a process that was never the command.
    const qint64 pid = readAll(marker()).trimmed().toLongLong();
    ASSERT_GT(pid, 1);
    bool gone = false;
    // A killed process may take a moment to vanish, so it is looked for up to 100 times, 50 ms
    // apart, about five seconds in all.
    for (int i = 0; i < 100 && !gone; ++i) {
        const QByteArray stat = readAll(QStringLiteral("/proc/%1/stat").arg(pid));
        // The state letter follows the program name, which stands in parentheses and may hold some
        // itself, hence the last one is sought. In "4242 (sleep) S 1" it is at index 11, so the
        // state is at 13. Z is a zombie, ended but not yet reaped, and counts as gone; so does an
        // empty read.
        gone = stat.isEmpty() || stat.mid(stat.lastIndexOf(')') + 2, 1) == "Z";
        if (!gone)
            QThread::msleep(50);
    }
    EXPECT_TRUE(gone);
}

} // namespace
} // namespace keyloom
