/*
 * Follows one Shortcut run through three layers that share a scripted process. ShortcutsRunner
 * checks the identifier and the tool, then sorts the process's exit code, stderr and time-out flag
 * into a ShortcutRunResult. ShortcutMessageHandler puts that result into an ok or error message
 * carrying the request's id, and ShortcutWireHandler decodes the incoming frame and encodes the
 * reply. A run that goes wrong comes back as a result, while a frame that cannot be decoded
 * throws.
 */
#include "KeyloomAgentCore/ShortcutMessageHandler.h"
#include "KeyloomAgentCore/ShortcutWireHandler.h"
#include "KeyloomAgentCore/ShortcutsRunner.h"
#include "KeyloomAgentCore/linux/ProcessLaunchError.h"
#include "protocol/JsonCoding.h"
#include "support/ExecutorResultPrinting.h"
#include "support/ShortcutTestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>

namespace keyloom {

namespace {

using testing::await;
using testing::ScriptedProcessRunner;

const QString shortcutId = QStringLiteral("6F1C2B1E-0C7A-4B8E-9D3F-2A5B7C9E1D40");
// Any executable file will do: the scripted runner never starts it.
const QString someTool = QStringLiteral("/bin/true");

// The runner's initializer uses process, and members are initialized in the order they are
// declared, so process must stay first. Tests keep the shared pointer to set the answer and read
// the calls after the runner has been built.
struct Fixture {
    std::shared_ptr<ScriptedProcessRunner> process = std::make_shared<ScriptedProcessRunner>();
    ShortcutsRunner runner {someTool, process};
};

struct ClassifyCase {
    const char *what;
    ProcessRunResult answer;
    ShortcutRunResult expected;
};

// Builds the expected error for shortcutId, since a result repeats the identifier it was asked
// for.
ShortcutRunResult failed(ShortcutErrorCode code, const QString &message)
{
    return ShortcutRunResult::error(shortcutId, code, message);
}

TEST(ShortcutsRunner, SortsTheToolsAnswer)
{
    using enum ShortcutErrorCode;
    const ShortcutRunResult missing = failed(notFound, ShortcutsRunner::notFoundText);
    const ShortcutRunResult needsInput = failed(cancelled, ShortcutsRunner::cancelledText);
    // The cases fix the order of the checks: the time-out flag first, then the words for a missing
    // Shortcut, then the words for cancelling or permission and exit 143, and last the tool's own
    // text. So exit 143 with "File does not exist" is notFound, while exit 143 with no words is
    // cancelled. The words are matched in any case, but a message taken from stderr keeps its own.
    const ClassifyCase cases[] = {
        {"success, whatever is on stderr", {0, "out", "warning: slow", false}, ShortcutRunResult::ok(shortcutId)},
        {"time-out wins over exit 0", {0, {}, {}, true}, failed(timedOut, ShortcutsRunner::timedOutText)},
        {"time-out wins over the words", {1, {}, "not found", true}, failed(timedOut, ShortcutsRunner::timedOutText)},
        {"couldn't find", {1, {}, "Error: Couldn't find shortcut", false}, missing},
        {"not found", {1, {}, "Shortcut not found: X", false}, missing},
        {"does not exist beats exit 143", {143, {}, "File does not exist", false}, missing},
        {"user cancelled", {1, {}, "User cancelled.", false}, needsInput},
        {"cancel anywhere", {1, {}, "The Shortcut was cancelled.", false}, needsInput},
        {"exit 143 with nothing said", {143, {}, {}, false}, needsInput},
        {"not authorized in capitals", {1, {}, "NOT Authorized to send events", false}, needsInput},
        {"permission", {1, {}, "Permission denied", false}, needsInput},
        {"not allowed", {1, {}, "operation not allowed", false}, needsInput},
        {"privacy", {1, {}, "Privacy settings refused", false}, needsInput},
        {"blank stderr", {2, {}, " \n\t \r\n", false}, failed(runFailed, ShortcutsRunner::runFailedText)},
        {"an end that could not be learnt", {ProcessRunResult::unknownExitCode, {}, {}, false},
         failed(runFailed, ShortcutsRunner::runFailedText)},
        {"own words, trimmed, case kept", {2, {}, "\n  Disk Full: /Volumes/X \n", false},
         failed(runFailed, QStringLiteral("Disk Full: /Volumes/X"))},
    };
    for (const ClassifyCase &c : cases) {
        SCOPED_TRACE(c.what);
        // A new fixture for each case, so that the count of calls below starts from zero.
        Fixture f;
        f.process->answer = c.answer;
        EXPECT_EQ(await(f.runner.run(shortcutId)), c.expected);
        ASSERT_EQ(f.process->calls.size(), 1);
        EXPECT_EQ(f.process->calls[0].executable, someTool);
        // The identifier goes to the tool as an argument of its own, without its name or any
        // quoting.
        EXPECT_EQ(f.process->calls[0].arguments, (QStringList {QStringLiteral("run"), shortcutId}));
        EXPECT_EQ(f.process->calls[0].timeout, ShortcutsRunner::defaultTimeout);
    }
}

TEST(ShortcutsRunner, AFailedRunsMessageIsTheEndOfStderr)
{
    // The limit covers the whole message, ellipsis included. One "a" before limit times "x" is one
    // character too many, so the result is the ellipsis and limit - 1 of the "x". In the 3 MB case
    // "\ndisk full" takes 10 characters and the ellipsis 1, which leaves limit - 11 for the "y".
    // The end is kept, as that is where this tool's reason stands.
    const qsizetype limit = ShortcutsRunner::messageLimit;
    const QString ellipsis = QStringLiteral("\u2026");
    // Two UTF-16 units in a QString, so limit of them have a size() of twice the limit and must
    // still pass uncut. A cut counted in units could leave half a pair at the start of the
    // message.
    const QString gamepad = QStringLiteral("\U0001F3AE"); // a surrogate pair
    const auto times = [](const QString &text, qsizetype count) { return text.repeated(count); };
    const struct {
        const char *what;
        QString stderrText;
        QString message;
    } cases[] = {
        {"at the limit", times("x", limit), times("x", limit)},
        {"at the limit once trimmed", QStringLiteral("\n  ") + times("x", limit) + QStringLiteral(" \n"),
         times("x", limit)},
        {"one more", QStringLiteral("a") + times("x", limit), ellipsis + times("x", limit - 1)},
        {"3 MB", times("y", 3'000'000) + QStringLiteral("\ndisk full"),
         ellipsis + times("y", limit - 11) + QStringLiteral("\ndisk full")},
        {"pairs count as one character", times(gamepad, limit), times(gamepad, limit)},
        {"and are never split", QStringLiteral("x") + times(gamepad, limit), ellipsis + times(gamepad, limit - 1)},
        {"nor is the character before the cut", times(gamepad, limit) + QStringLiteral("x"),
         ellipsis + times(gamepad, limit - 2) + QStringLiteral("x")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        f.process->answer = {1, {}, c.stderrText, false};
        EXPECT_EQ(await(f.runner.run(shortcutId)), failed(ShortcutErrorCode::runFailed, c.message));
    }
}

TEST(ShortcutsRunner, PassesTheIdentifierInItsOwnCase)
{
    Fixture f;
    // The identifier check accepts both cases, but neither the argument nor the result may be
    // normalized.
    const QString lower = shortcutId.toLower();
    EXPECT_EQ(await(f.runner.run(lower)), ShortcutRunResult::ok(lower));
    ASSERT_EQ(f.process->calls.size(), 1);
    EXPECT_EQ(f.process->calls[0].arguments, (QStringList {QStringLiteral("run"), lower}));
}

TEST(ShortcutsRunner, RefusesWhatIsNoShortcutIdentifierWithoutStartingTheTool)
{
    // The second and third entries start with a hyphen, which a command-line tool could read as an
    // option; the third even has the full 36 characters of an identifier. Each is answered like a
    // Shortcut that is gone, with the refused text repeated in the result.
    for (const char *identifier : {"", "--help", "-6F1C2B1E-0C7A-4B8E-9D3F-2A5B7C9E1D4", "com.apple.Safari",
                                   "../../bin/sh", "6F1C2B1E0C7A4B8E9D3F2A5B7C9E1D40"}) {
        SCOPED_TRACE(identifier);
        Fixture f;
        const QString id = QString::fromUtf8(identifier);
        EXPECT_EQ(await(f.runner.run(id)),
                  ShortcutRunResult::error(id, ShortcutErrorCode::notFound, ShortcutsRunner::notFoundText));
        EXPECT_TRUE(f.process->calls.isEmpty());
    }
}

TEST(ShortcutsRunner, MissingToolIsReportedWithoutStartingAnything)
{
    // Three paths that are no usable tool: one with nothing there, a plain file created without
    // execute permission, and a directory. The directory matters because its execute bit is
    // normally set, so testing that bit alone would let it through.
    QTemporaryDir dir;
    QFile plain(dir.filePath(QStringLiteral("shortcuts")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    for (const QString &tool : {dir.filePath(QStringLiteral("missing")), plain.fileName(), dir.path()}) {
        SCOPED_TRACE(tool.toStdString());
        auto process = std::make_shared<ScriptedProcessRunner>();
        const ShortcutsRunner runner(tool, process);
        EXPECT_EQ(await(runner.run(shortcutId)),
                  failed(ShortcutErrorCode::runFailed, QStringLiteral("The shortcuts CLI is not available on this computer.")));
        EXPECT_TRUE(process->calls.isEmpty());
    }
}

TEST(ShortcutsRunner, ToolThatCannotStartIsAFailedRun)
{
    Fixture f;
    // Unlike the catalog, the runner catches the launch error and uses its what() text as the
    // message. The expected value is built from the same error, so the system's wording for EACCES
    // is not spelled out here.
    f.process->failure = [] { throw ProcessLaunchError(someTool, EACCES); };
    EXPECT_EQ(await(f.runner.run(shortcutId)),
              failed(ShortcutErrorCode::runFailed, QString::fromUtf8(ProcessLaunchError(someTool, EACCES).what())));
}

// The other tests compare against these constants themselves, so only the literals here notice a
// change of wording.
TEST(ShortcutsRunner, FixedTexts)
{
    EXPECT_EQ(ShortcutsRunner::notFoundText, QStringLiteral("Shortcut missing \u2014 replace it in Edit Deck."));
    EXPECT_EQ(ShortcutsRunner::cancelledText, QStringLiteral("Needs permission or input on your computer."));
    EXPECT_EQ(ShortcutsRunner::timedOutText, QStringLiteral("Still waiting on your computer \u2014 check for a dialog."));
    EXPECT_EQ(ShortcutsRunner::runFailedText, QStringLiteral("Could not run Shortcut on this computer."));
}

// The reply bytes; {ID} stands for the request id, {S} for the Shortcut identifier.
QByteArray reply(QByteArray text)
{
    return text.replace("{ID}", "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D").replace("{S}", shortcutId.toUtf8());
}

// The same id as in reply(), written in lower case; QUuid compares by value, so the case does not
// matter.
const QUuid requestId = QUuid::fromString(QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"));

TEST(ShortcutWireHandler, RunsTheShortcutAndAnswersWithTheRequestsId)
{
    struct Case {
        const char *what;
        ProcessRunResult answer;
        QByteArray expected;
    };
    // Replies are compared byte for byte, so the sorted order of the keys and the absence of
    // spaces are part of what is expected.
    const Case cases[] = {
        {"ok", {0, {}, {}, false}, reply(R"({"id":"{ID}","payload":{"shortcutIdentifier":"{S}"},"type":"shortcut.ok"})")},
        {"error", {1, {}, "Shortcut not found", false},
         reply(R"({"id":"{ID}","payload":{"code":"not_found","message":"Shortcut missing — replace it in Edit Deck.",)"
               R"("shortcutIdentifier":"{S}"},"type":"shortcut.error"})")},
    };
    // The frame carries its id in lower case while the replies expect upper case, so the id is
    // parsed and written anew rather than copied. The extra "label" key must not disturb decoding.
    const QByteArray frame = reply(
        R"({"id":"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d","payload":{"label":"ignored","shortcutIdentifier":"{S}"},"type":"shortcut.run"})");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        f.process->answer = c.answer;
        const ShortcutWireHandler wire {ShortcutMessageHandler(f.runner)};
        EXPECT_EQ(await(wire.handle(frame)), c.expected);
        EXPECT_EQ(f.process->calls.size(), 1);
    }
}

TEST(ShortcutWireHandler, OtherFramesGiveNothingAndBadOnesThrowBeforeAnyRun)
{
    Fixture f;
    const ShortcutWireHandler wire {ShortcutMessageHandler(f.runner)};
    // A well-formed frame of another type yields nullopt instead of an exception, so a caller can
    // tell a frame meant for something else from a broken one.
    EXPECT_EQ(await(wire.handle(reply(R"({"id":"{ID}","payload":{"bundleId":"org.gnome.Calculator"},"type":"app.launch"})"))),
              std::nullopt);
    // In turn: no identifier, an identifier that is a number, no request id, and text that is not
    // JSON. The first three have the right type, so they fail on their content.
    for (const QByteArray &frame : {reply(R"({"id":"{ID}","payload":{"label":"x"},"type":"shortcut.run"})"),
                                   reply(R"({"id":"{ID}","payload":{"shortcutIdentifier":7},"type":"shortcut.run"})"),
                                   reply(R"({"payload":{"shortcutIdentifier":"{S}"},"type":"shortcut.run"})"),
                                   QByteArray("not json")}) {
        SCOPED_TRACE(frame.toStdString());
        EXPECT_THROW(await(wire.handle(frame)), DecodingError);
    }
    // Checked once after the loop, as one fixture serves all the frames: decoding must be complete
    // before a run starts.
    EXPECT_TRUE(f.process->calls.isEmpty());
}

TEST(ShortcutMessageHandler, BuildsTheReplyMessages)
{
    Fixture f;
    f.process->answer = {143, {}, {}, false};
    const ShortcutMessageHandler handler(f.runner);
    const ShortcutMessageResponse response = await(handler.handle(shortcutId, requestId));
    // The lines below dereference error(), so the test must stop here if the response is ok.
    ASSERT_FALSE(response.isOk());
    EXPECT_EQ(response.error()->type, QStringLiteral("shortcut.error"));
    EXPECT_EQ(response.error()->id, requestId);
    EXPECT_EQ(response.error()->payload,
              (ShortcutErrorPayload {shortcutId, ShortcutErrorCode::cancelled, ShortcutsRunner::cancelledText}));

    // The handler works on the same process object, so a new answer set here reaches its next run.
    // A value-initialized answer counts as a success.
    f.process->answer = {};
    const ShortcutMessageResponse ok = await(handler.handle(shortcutId, requestId));
    ASSERT_TRUE(ok.isOk());
    EXPECT_EQ(*ok.ok(), (WireMessage<ShortcutOKPayload> {QStringLiteral("shortcut.ok"), requestId, {shortcutId}}));
}

} // namespace
} // namespace keyloom
