/*
 * Tests application launching at three levels: the launcher, the message and wire handlers above
 * it, and the stub that serves frames one after another. All of them run on FakeWorkspace, which
 * answers from lists set by the test and records each call as text such as "running <id>" or "open
 * <path>". Most checks compare an outcome or reply and then the recorded calls, since the order of
 * calls shows which route was taken. The calls may come from other threads, so the record is
 * locked, while the settings are to be filled in before a request starts.
 */
#include "KeyloomAgentCore/AppLauncher.h"
#include "KeyloomAgentCore/AppMessageHandler.h"
#include "KeyloomAgentCore/AppWireHandler.h"
#include "KeyloomAgentCore/ListenerServiceStub.h"
#include "protocol/JsonCoding.h"
#include "protocol/WireCodec.h"
#include "KeyloomAgentCore/tests/support/AwaitTask.h"
#include "KeyloomAgentCore/tests/support/ExecutorResultPrinting.h"
#include "KeyloomAgentCore/tests/support/TestApplication.h"

#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QMutex>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <variant>

namespace keyloom {

namespace {

QCoreApplication &app()
{
    return test::application<QCoreApplication>("AppLauncherTest");
}

// Makes sure the application object exists before waiting, so tests that only use await() need not
// call app() themselves.
template <typename T>
T await(QCoro::Task<T> task)
{
    app();
    return test::awaitTask(std::move(task));
}

// Processes events until `done` holds, for at most five seconds.
template <typename Condition>
bool processUntil(Condition done)
{
    const QDeadlineTimer deadline(5000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asked once more after the loop, so a condition met by the last round of events still counts
    // when the time is up.
    return done();
}

const QUuid requestId = QUuid::fromString(QStringLiteral("{0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d}"));

// A workspace of installed and running applications; records every call, from any thread.
struct FakeWorkspace {
    // One running application; accepts is what its activation will report.
    struct Running {
        QString bundleId;
        bool accepts = true;
    };
    using OpenResult = std::variant<bool, QString>; // a QString is thrown as WorkspaceError

    QStringList installed;
    QList<Running> running; // the platform's order
    // True means the application was opened, false that opening gave no application, and a text
    // that it failed with that description.
    OpenResult openResult = true;
    // Not owned. The test must keep the timer alive for as long as an open may be waiting on it.
    QTimer *openGate = nullptr; // when set, opening waits for its timeout

    // Guards calls only. It is mutable so that recorded() can lock it while const.
    mutable QMutex mutex;
    QStringList calls;

    void record(const QString &call)
    {
        const QMutexLocker lock(&mutex);
        calls.append(call);
    }
    // Returns a copy made under the lock, so the caller can go through it while other threads go
    // on recording.
    QStringList recorded() const
    {
        const QMutexLocker lock(&mutex);
        return calls;
    }
    // Counts whole entries equal to the text, not entries that merely contain it.
    int count(const QString &call) const { return int(recorded().count(call)); }

    static QString locationOf(const QString &bundleId) { return QStringLiteral("/apps/%1.desktop").arg(bundleId); }

    // Both parameters are taken by value so that they live in the coroutine's frame; a reference
    // could dangle while it is suspended at the gate.
    static QCoro::Task<bool> open(std::shared_ptr<FakeWorkspace> self, QString location)
    {
        // Recorded before the wait, so a test can see that an open has begun while it is still
        // held at the gate.
        self->record(QStringLiteral("open ") + location);
        if (self->openGate)
            co_await qCoro(self->openGate, &QTimer::timeout);
        if (const QString *failure = std::get_if<QString>(&self->openResult))
            throw WorkspaceError(failure->toStdString());
        co_return std::get<bool>(self->openResult);
    }

    // Each closure holds a share of the fake, which therefore lives as long as any copy of the
    // client.
    static WorkspaceClient client(const std::shared_ptr<FakeWorkspace> &self)
    {
        WorkspaceClient workspace;
        workspace.urlForApplication = [self](const QString &bundleId) -> std::optional<QString> {
            self->record(QStringLiteral("url ") + bundleId);
            if (!self->installed.contains(bundleId))
                return std::nullopt;
            return locationOf(bundleId);
        };
        workspace.runningApplication = [self](const QString &bundleId) -> std::optional<RunningApplicationClient> {
            self->record(QStringLiteral("running ") + bundleId);
            // The first match in list order wins, and its index goes into the record. With
            // "other", app1, app1 in the list, asking for app1 records "activate #1".
            for (qsizetype i = 0; i < self->running.size(); ++i) {
                if (self->running[i].bundleId != bundleId)
                    continue;
                const bool accepts = self->running[i].accepts;
                // Looking an application up does not activate it; "activate" is recorded only when
                // this closure is called.
                return RunningApplicationClient{[self, i, accepts] {
                    self->record(QStringLiteral("activate #%1").arg(i));
                    return accepts;
                }};
            }
            return std::nullopt;
        };
        workspace.openApplication = [self](const QString &location) { return open(self, location); };
        return workspace;
    }
};

const QString app1 = QStringLiteral("org.example.Editor");

// One row: what is asked for, the state of the fake workspace, and the outcome and platform calls
// that must follow.
struct LauncherCase {
    const char *name;
    AppLauncherAction action;
    QString requested;
    QStringList installed;
    QList<FakeWorkspace::Running> running;
    FakeWorkspace::OpenResult openResult;
    AppLauncherOutcome expected;
    QStringList activations; // "activate #i" calls expected
    bool opens;
};

void PrintTo(const LauncherCase &c, std::ostream *out)
{
    *out << c.name;
}

using A = AppLauncherAction;
using O = AppLauncherOutcome;
// These texts are part of the expected outcomes and are compared exactly. They must stand above
// launcherCases, whose rows copy them while globals are initialised from top to bottom.
const QString notFound = QStringLiteral("No application found for bundle identifier");
const QString notRunning = QStringLiteral("Application is not running");
const QString activateFailed = QStringLiteral("Failed to activate application");
const QString launchFailed = QStringLiteral("Failed to launch application");

// Launch asks for a running application first. If that one refuses activation the outcome is
// focusFailed, with no attempt to open it; only when nothing is running is the location looked up
// and opened. Focus stops after the first step, so an application that is installed but not
// running gives notFound with the "not running" text.
const LauncherCase launcherCases[] = {
    {"LaunchActivatesARunningApp", A::launch, app1, {app1}, {{app1, true}}, true, O::ok(app1), {"activate #0"}, false},
    {"LaunchRefusedActivationIsFocusFailed", A::launch, app1, {app1}, {{app1, false}}, true,
     O::error(app1, AppErrorCode::focusFailed, activateFailed), {"activate #0"}, false},
    {"LaunchOpensAnInstalledApp", A::launch, app1, {app1}, {}, true, O::ok(app1), {}, true},
    {"LaunchOpenWithoutAppIsLaunchFailed", A::launch, app1, {app1}, {}, false,
     O::error(app1, AppErrorCode::launchFailed, launchFailed), {}, true},
    {"LaunchOpenErrorKeepsItsDescription", A::launch, app1, {app1}, {}, QStringLiteral("The program is missing"),
     O::error(app1, AppErrorCode::launchFailed, QStringLiteral("The program is missing")), {}, true},
    {"LaunchUnknownAppIsNotFound", A::launch, app1, {}, {}, true, O::error(app1, AppErrorCode::notFound, notFound),
     {}, false},
    {"FocusActivatesARunningApp", A::focus, app1, {app1}, {{app1, true}}, true, O::ok(app1), {"activate #0"}, false},
    {"FocusRefusedActivationIsFocusFailed", A::focus, app1, {app1}, {{app1, false}}, true,
     O::error(app1, AppErrorCode::focusFailed, activateFailed), {"activate #0"}, false},
    {"FocusNeverOpens", A::focus, app1, {app1}, {}, true, O::error(app1, AppErrorCode::notFound, notRunning), {},
     false},
    {"FocusUnknownAppIsNotRunning", A::focus, app1, {}, {}, true, O::error(app1, AppErrorCode::notFound, notRunning),
     {}, false},
    // Identifiers are compared exactly: another letter case is another application.
    {"LaunchOtherCaseIsNotFound", A::launch, app1.toLower(), {app1}, {{app1, true}}, true,
     O::error(app1.toLower(), AppErrorCode::notFound, notFound), {}, false},
    {"FocusOtherCaseIsNotRunning", A::focus, app1.toUpper(), {app1}, {{app1, true}}, true,
     O::error(app1.toUpper(), AppErrorCode::notFound, notRunning), {}, false},
    // The first of two copies in the platform's list is the one asked to activate.
    {"LaunchActivatesTheFirstOfTwo", A::launch, app1, {app1}, {{QStringLiteral("other"), true}, {app1, false}, {app1, true}},
     true, O::error(app1, AppErrorCode::focusFailed, activateFailed), {"activate #1"}, false},
    {"FocusActivatesTheFirstOfTwo", A::focus, app1, {app1}, {{app1, true}, {app1, false}}, true, O::ok(app1),
     {"activate #0"}, false},
};

class AppLauncherCases : public ::testing::TestWithParam<LauncherCase> {};

TEST_P(AppLauncherCases, OutcomeAndPlatformCalls)
{
    const LauncherCase &c = GetParam();
    // Each row runs twice, once through launch() or focus() directly and once through perform(),
    // which must choose the same operation from the action. Each pass gets its own fake, so
    // recorded calls do not add up.
    for (const bool viaPerform : {false, true}) {
        SCOPED_TRACE(viaPerform ? "perform" : "direct");
        auto fake = std::make_shared<FakeWorkspace>();
        fake->installed = c.installed;
        fake->running = c.running;
        fake->openResult = c.openResult;
        const AppLauncher launcher(FakeWorkspace::client(fake));

        const AppLauncherOutcome outcome = viaPerform ? await(launcher.perform(c.action, c.requested))
                                           : c.action == A::launch ? await(launcher.launch(c.requested))
                                                                   : await(launcher.focus(c.requested));
        EXPECT_EQ(outcome, c.expected);

        const QStringList calls = fake->recorded();
        QStringList activations;
        // Keeps only the activations, with their index, so the comparison shows both how many
        // there were and which entry was asked.
        for (const QString &call : calls)
            if (call.startsWith(QLatin1StringView("activate")))
                activations.append(call);
        EXPECT_EQ(activations, c.activations);
        // The path is derived from the requested identifier, so a row with opens set needs an open
        // of just that application.
        EXPECT_EQ(calls.contains(QStringLiteral("open ") + FakeWorkspace::locationOf(c.requested)), c.opens);
        // A running application is never looked up or opened again.
        if (!c.activations.isEmpty()) {
            EXPECT_EQ(calls, QStringList({QStringLiteral("running ") + c.requested, c.activations.first()}));
        }
    }
}

// Names each test after its row instead of its index. googletest requires these names to be unique
// and made of characters valid in a test name.
INSTANTIATE_TEST_SUITE_P(Table, AppLauncherCases, ::testing::ValuesIn(launcherCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(AppLauncher, WorkspaceClosuresRunOffTheAwaitingThread)
{
    app();
    auto fake = std::make_shared<FakeWorkspace>();
    fake->installed = {app1};
    QMutex mutex;
    QList<QThread *> threads;
    WorkspaceClient workspace = FakeWorkspace::client(fake);
    // Wraps a lookup so that it notes its thread first. The inner function is copied into the
    // wrapper because the member it came from is about to be overwritten with that wrapper; the
    // list and its mutex are locals that outlive the awaited launch.
    const auto recordingThread = [&](auto inner) {
        return [&, inner](const QString &id) {
            const QMutexLocker lock(&mutex);
            threads.append(QThread::currentThread());
            return inner(id);
        };
    };
    workspace.urlForApplication = recordingThread(workspace.urlForApplication);
    workspace.runningApplication = recordingThread(workspace.runningApplication);
    EXPECT_EQ(await(AppLauncher(workspace).launch(app1)), O::ok(app1));
    // One lookup for a running application and one for the location, as app1 is installed but not
    // running. Fatal, since an empty list would let the loop below pass without checking anything.
    ASSERT_EQ(threads.size(), 2);
    for (QThread *thread : threads)
        EXPECT_NE(thread, QThread::currentThread());
}

TEST(AppLauncher, OutlivesTheLauncherThatStartedIt)
{
    auto fake = std::make_shared<FakeWorkspace>();
    fake->installed = {app1};
    // The launcher is destroyed when this lambda returns, before the task is awaited. The task
    // must therefore hold what it needs itself and not reach back into the launcher.
    QCoro::Task<AppLauncherOutcome> pending = [&] {
        const AppLauncher launcher(FakeWorkspace::client(fake));
        return launcher.launch(app1);
    }();
    EXPECT_EQ(await(std::move(pending)), O::ok(app1));
}

TEST(WorkspaceClient, FiltersCallOncePerElementInOrder)
{
    auto fake = std::make_shared<FakeWorkspace>();
    fake->installed = {QStringLiteral("a"), QStringLiteral("c")};
    fake->running = {{QStringLiteral("c"), true}};
    const WorkspaceClient workspace = FakeWorkspace::client(fake);
    // "c" appears twice on purpose: it is looked up twice, yet appears once in the resulting set.
    const QStringList among{QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c")};

    EXPECT_EQ(workspace.installedBundleIds(among), (QSet<QString>{QStringLiteral("a"), QStringLiteral("c")}));
    EXPECT_EQ(workspace.runningBundleIds(among), QSet<QString>{QStringLiteral("c")});
    // Four location lookups from the first filter, then four running lookups from the second, each
    // group in the order of the list and with no call shared between them.
    EXPECT_EQ(fake->recorded(), QStringList({"url c", "url b", "url a", "url c", "running c", "running b", "running a",
                                             "running c"}));
}

// --- Message and wire handlers ---

struct Fixture {
    // Declared in the order of construction: the handler needs the fake and the wire handler needs
    // the handler. Tests keep the fake to change its answers and read its record.
    std::shared_ptr<FakeWorkspace> fake = std::make_shared<FakeWorkspace>();
    AppMessageHandler handler{AppLauncher(FakeWorkspace::client(fake))};
    AppWireHandler wire{handler};

    Fixture()
    {
        // The Player and Stuck applications are running but not installed, so a reply that
        // succeeds for Player can only come from activation. Broken is installed like the editor;
        // its opening fails only when a test sets openResult to false.
        fake->installed = {app1, QStringLiteral("org.example.Broken")};
        fake->running = {{QStringLiteral("org.example.Player"), true}, {QStringLiteral("org.example.Stuck"), false}};
    }
};

// A row for both handlers. opensBroken makes every open in that fixture return false, which is the
// only way the table reaches launch_failed.
struct ReplyCase {
    MessageType type;
    const char *bundleId;
    QByteArray reply; // exact bytes; {ID} is the request id in upper case
    bool opensBroken = false;
};

void PrintTo(const ReplyCase &c, std::ostream *out)
{
    *out << rawValue(c.type).toStdString() << " " << c.bundleId;
}

QByteArray withId(QByteArray text)
{
    return text.replace("{ID}", UuidText::format(requestId).toLatin1());
}

// Compared as bytes, so the order of keys matters too. The editor shows the difference between the
// two requests: launching it succeeds because it is installed, while focusing it gives not_found
// because it is not running.
const ReplyCase replyCases[] = {
    {MessageType::appLaunch, "org.example.Editor",
     R"({"id":"{ID}","payload":{"bundleId":"org.example.Editor"},"type":"app.ok"})"},
    {MessageType::appFocus, "org.example.Editor",
     R"({"id":"{ID}","payload":{"bundleId":"org.example.Editor","code":"not_found","message":"Application is not running"},"type":"app.error"})"},
    {MessageType::appLaunch, "org.example.Player",
     R"({"id":"{ID}","payload":{"bundleId":"org.example.Player"},"type":"app.ok"})"},
    {MessageType::appFocus, "org.example.Player",
     R"({"id":"{ID}","payload":{"bundleId":"org.example.Player"},"type":"app.ok"})"},
    {MessageType::appFocus, "org.example.Stuck",
     R"({"id":"{ID}","payload":{"bundleId":"org.example.Stuck","code":"focus_failed","message":"Failed to activate application"},"type":"app.error"})"},
    {MessageType::appLaunch, "org.example.Missing",
     R"({"id":"{ID}","payload":{"bundleId":"org.example.Missing","code":"not_found","message":"No application found for bundle identifier"},"type":"app.error"})"},
    {MessageType::appLaunch, "org.example.Broken",
     R"({"id":"{ID}","payload":{"bundleId":"org.example.Broken","code":"launch_failed","message":"Failed to launch application"},"type":"app.error"})",
     true},
};

class AppHandlerReplies : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(AppHandlerReplies, MessageAndWireHandlersWriteTheSameReply)
{
    const ReplyCase &c = GetParam();
    const QString bundleId = QString::fromLatin1(c.bundleId);
    const QByteArray expected = withId(c.reply);
    {
        Fixture f;
        if (c.opensBroken)
            f.fake->openResult = false;
        // The message handler has one method per request type, while the wire handler below picks
        // the operation from the frame's type.
        const AppMessageResponse response = c.type == MessageType::appLaunch
                                                ? await(f.handler.handleLaunch(bundleId, requestId))
                                                : await(f.handler.handleFocus(bundleId, requestId));
        EXPECT_EQ(response.isOk(), expected.contains("\"app.ok\""));
        if (const auto *ok = response.ok()) {
            EXPECT_EQ(ok->type, QStringLiteral("app.ok"));
        }
        EXPECT_EQ(response.encoded(), expected);
    }
    {
        Fixture f;
        if (c.opensBroken)
            f.fake->openResult = false;
        // The id arrives in lower case; unknown keys are ignored.
        const QByteArray frame = R"({"type":")" + rawValue(c.type).toLatin1() + R"(","id":")" +
                                 UuidText::format(requestId).toLower().toLatin1() +
                                 R"(","extra":[1],"payload":{"bundleId":")" + QByteArray(c.bundleId) +
                                 R"(","more":null}})";
        // The frame is built from the same row, so equal bytes here show that decoding changed
        // neither the identifier nor the request id.
        const std::optional<QByteArray> reply = await(f.wire.handle(frame));
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(*reply, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, AppHandlerReplies, ::testing::ValuesIn(replyCases));

TEST(AppWireHandler, IgnoresFramesOfOtherKinds)
{
    Fixture f;
    // Another handler's request, a reply type, and an unknown type without a payload. All three
    // give no answer instead of an error, and the shared fixture lets one check at the end cover
    // them all.
    for (const QByteArray &frame : {
             QByteArray(R"({"type":"action.run","id":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","payload":{"actionId":"system.volume.up"}})"),
             QByteArray(R"({"type":"app.ok","id":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","payload":{"bundleId":"org.example.Editor"}})"),
             QByteArray(R"({"type":"whatever","id":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"})"),
         }) {
        SCOPED_TRACE(frame.toStdString());
        EXPECT_EQ(await(f.wire.handle(frame)), std::nullopt);
    }
    EXPECT_TRUE(f.fake->recorded().isEmpty());
}

TEST(AppWireHandler, ThrowsForFramesItCannotRead)
{
    Fixture f;
    // Covers an id that is absent, malformed or null, a frame without a type, a bundleId or
    // payload that is absent, a bundleId that is a number, and input that is not a JSON object.
    // The error is thrown inside the task and comes out of await().
    for (const QByteArray &frame : {
             QByteArray(R"({"type":"app.launch","payload":{"bundleId":"org.example.Editor"}})"),
             QByteArray(R"({"type":"app.launch","id":"not-a-uuid","payload":{"bundleId":"org.example.Editor"}})"),
             QByteArray(R"({"type":"app.focus","id":null,"payload":{"bundleId":"org.example.Editor"}})"),
             QByteArray(R"({"id":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","payload":{}})"),
             QByteArray(R"({"type":"app.launch","id":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","payload":{}})"),
             QByteArray(R"({"type":"app.focus","id":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"})"),
             QByteArray(R"({"type":"app.launch","id":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","payload":{"bundleId":7}})"),
             QByteArray("not json"),
             QByteArray(R"(["app.launch"])"),
         }) {
        SCOPED_TRACE(frame.toStdString());
        EXPECT_THROW(await(f.wire.handle(frame)), DecodingError);
    }
    EXPECT_TRUE(f.fake->recorded().isEmpty()); // never launched anything for them
}

// --- The stub ---

QByteArray launchFrame(const QString &bundleId, const QUuid &id)
{
    // Encodes with the program's own codec, so the stub receives a well-formed request whose id
    // the caller can look for in the reply.
    return WireCodec::encode(WireMessage<AppActionPayload>{QStringLiteral("app.launch"), id, {bundleId}});
}

// Holds the first request inside its open and checks that the second has not started. The gate is
// then released once for each request, and the replies must arrive in the order the frames were
// handed in.
TEST(ListenerServiceStub, ServesOneFrameAtATime)
{
    app();
    auto fake = std::make_shared<FakeWorkspace>();
    fake->installed = {app1, QStringLiteral("org.example.Second")};
    QTimer gate;
    // Single shot, so each start() releases one wait. A repeating timer would go on firing and let
    // the second open through unasked.
    gate.setSingleShot(true);
    fake->openGate = &gate;
    ListenerServiceStub stub(AppWireHandler(AppMessageHandler(AppLauncher(FakeWorkspace::client(fake)))));

    const QUuid firstId = QUuid::createUuid(), secondId = QUuid::createUuid();
    QList<QUuid> finished;
    std::optional<QByteArray> firstReply, secondReply;
    // Both frames are handed over without waiting for the first to finish; the callbacks note each
    // reply and the order of completion. The timer serves here as the context object of the
    // connection.
    QCoro::connect(stub.handle(launchFrame(app1, firstId)), &gate, [&](std::optional<QByteArray> reply) {
        firstReply = std::move(reply);
        finished.append(firstId);
    });
    QCoro::connect(stub.handle(launchFrame(QStringLiteral("org.example.Second"), secondId)), &gate,
                   [&](std::optional<QByteArray> reply) {
                       secondReply = std::move(reply);
                       finished.append(secondId);
                   });

    // The first frame waits in its open; the second has not been looked at.
    ASSERT_TRUE(processUntil([&] { return fake->count(QStringLiteral("open /apps/org.example.Editor.desktop")) == 1; }));
    // Twenty further rounds of events give the second frame a chance to start too early. Without
    // them the check below could pass merely because nothing had run yet.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(fake->count(QStringLiteral("running org.example.Second")), 0);

    gate.start(0);
    // Wait for the second open before starting the timer again: a timeout emitted before anything
    // waits for it is lost, and the second request would then hang.
    ASSERT_TRUE(processUntil([&] { return fake->count(QStringLiteral("open /apps/org.example.Second.desktop")) == 1; }));
    gate.start(0);
    ASSERT_TRUE(processUntil([&] { return finished.size() == 2; }));
    EXPECT_EQ(finished, QList<QUuid>({firstId, secondId}));
    // Fatal on failure, because both replies are dereferenced below.
    ASSERT_TRUE(firstReply && secondReply);
    EXPECT_EQ(WireCodec::decode<AppOKPayload>(*firstReply).id, firstId);
    EXPECT_EQ(WireCodec::decode<AppOKPayload>(*secondReply).payload.bundleId, QStringLiteral("org.example.Second"));
}

// A frame that throws and a frame that gets no answer must both release the stub's turn; otherwise
// the valid launch that follows would never be served.
TEST(ListenerServiceStub, PassesErrorsOnAndKeepsServing)
{
    auto fake = std::make_shared<FakeWorkspace>();
    fake->installed = {app1};
    ListenerServiceStub stub(AppWireHandler(AppMessageHandler(AppLauncher(FakeWorkspace::client(fake)))));
    EXPECT_THROW(await(stub.handle(QByteArray(R"({"type":"app.launch"})"))), DecodingError);
    EXPECT_EQ(await(stub.handle(QByteArray(R"({"type":"ping","id":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"})"))),
              std::nullopt);
    const std::optional<QByteArray> reply = await(stub.handle(launchFrame(app1, requestId)));
    ASSERT_TRUE(reply);
    EXPECT_EQ(WireCodec::decode<AppOKPayload>(*reply).type, QStringLiteral("app.ok"));
}

} // namespace
} // namespace keyloom
