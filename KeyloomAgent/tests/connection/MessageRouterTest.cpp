/*
 * Drives a MessageRouter with encoded wire frames and checks the reply texts it hands to its send
 * callback. The fixture builds the router from fakes for the workspace, volume, process runner,
 * icon sources and clock, and keeps hold of them, so a test can change what a fake answers or read
 * its counters after routing. A test usually pairs first through pairPhone() and passes the
 * returned token with later frames, because the router looks at the token given with each frame.
 * The replies are parsed back from text, so the encoding is exercised along with the routing.
 */
#include "KeyloomAgent/decks/DeckStore.h"
#include "KeyloomAgent/pairing/store/InMemoryPairedDeviceStore.h"
#include "KeyloomAgent/connection/MessageRouter.h"
#include "KeyloomAgent/pairing/PairingService.h"
#include "KeyloomAgent/tests/support/AwaitTask.h"
#include "KeyloomAgent/tests/support/FakeWorkspace.h"

#include "KeyloomAgentCore/AppIconProvider.h"
#include "KeyloomAgentCore/IconRevision.h"
#include "KeyloomAgentCore/MockVolumeController.h"
#include "KeyloomAgentCore/ShortcutIconProvider.h"

#include "protocol/MessageFactory.h"
#include "protocol/WireCodec.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>

#include <atomic>
#include <functional>
#include <ostream>
#include <memory>
#include <stdexcept>

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the global
// namespace, where QString lives. Inside the namespaces below it would not be found for a failed
// comparison.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

using namespace keyloom;
using keyloom::testing::await;
using keyloom::testing::FakeWorkspace;

namespace {

// The one application the fakes know: it is in both workspace lists and is the only one the icon
// loader has an image for.
const QString kOBS = QStringLiteral("com.obsproject.obs-studio");
const QString kMissingApp = QStringLiteral("com.example.NotInstalled");
const QString kShortcut = QStringLiteral("0a1b2c3d-0000-4000-8000-00000000abcd"); // as the phone may send it
const QUuid kPhone = QUuid::fromString(QStringLiteral("33333333-3333-4333-8333-333333333333"));

// Answers every run of the Shortcuts tool with `answer` and counts the runs.
class ScriptedProcessRunner : public ProcessRunning {
public:
    // Left at its default it counts as a successful run, which the first test relies on when it
    // expects shortcut.ok.
    ProcessRunResult answer;
    int runs = 0;

    // The arguments are ignored and nothing is awaited, so no process is started and the task
    // yields the current answer at once.
    QCoro::Task<ProcessRunResult> run(QString, QStringList, double) override
    {
        ++runs;
        co_return answer;
    }
};

// One Shortcut icon, found under its identifier in any letter case.
class OneShortcutIcon : public ShortcutIconSource {
public:
    explicit OneShortcutIcon(QByteArray png) : m_png(std::move(png)) {}
    // Returns the same bytes for 0a1b... and 0A1B..., so a request in the phone's lower case still
    // finds the icon.
    std::optional<QByteArray> fetchIcon(const QString &identifier) const override
    {
        if (identifier.compare(kShortcut, Qt::CaseInsensitive) == 0)
            return m_png;
        return std::nullopt;
    }
    // The key is upper case, unlike kShortcut, so code that looks up this table has to cope with
    // the difference in letter case.
    QHash<QString, QByteArray> fetchAllIcons() const override { return {{kShortcut.toUpper(), m_png}}; }

private:
    QByteArray m_png;
};

// Starts out with no devices and fails on the first save, which makes a pairing with a correct
// code fail at the point of storing it.
class RefusingStore : public PairedDeviceStoring {
public:
    QList<PairedDevice> load() override { return {}; }
    void save(const QList<PairedDevice> &) override { throw std::runtime_error("keyring locked"); }
    void deleteAll() override {}
};

// Bytes whose Base64 needs "+", "/" and padding.
const QByteArray kShortcutPNG = QByteArray::fromHex("fbff");
const QByteArray kAppPNG = QByteArray::fromHex("fbeffe00");

// Text that is not a JSON object gives an empty object, so a missing reply shows up as a failed
// comparison with empty strings and not as a crash.
QJsonObject json(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// Parsing drops the letter case of the id, and a missing or malformed id becomes the null QUuid,
// which never equals the random ids used here.
QUuid idOf(const QJsonObject &message)
{
    return QUuid::fromString(message.value(QLatin1String("id")).toString());
}

QJsonObject payloadOf(const QJsonObject &message)
{
    return message.value(QLatin1String("payload")).toObject();
}

// Lets tests build requests as typed messages; the frames that must be malformed are written by
// hand as raw text instead.
template <typename Payload>
QByteArray frameOf(const WireMessage<Payload> &message)
{
    return WireCodec::encode(message);
}

// An executable file standing in for the Shortcuts tool; the scripted runner answers for it.
QString makeTool(const QTemporaryDir &folder)
{
    const QString tool = folder.filePath(QStringLiteral("keyloom-shortcuts"));
    QFile file(tool);
    file.open(QIODevice::WriteOnly);
    file.write("#!/bin/sh\n");
    file.close();
    // A newly created file has no execute bit, so it is set explicitly once the content is written
    // and the file closed.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return tool;
}

// Members are built in the order they are declared and destroyed in reverse, so anything the
// router's initializer uses must stay above it. GoogleTest makes a new fixture for each test, so
// pairing state, counters and temporary folders are not carried over.
struct MessageRouterTest : ::testing::Test {
    // The constructor body runs after the member initializers below, so none of them can count on
    // this call having been made.
    MessageRouterTest() { keyloom::testing::ensureTestApplication(); }

    QTemporaryDir tools;
    QTemporaryDir decks;
    // Needs the tools folder to exist already, hence its place after it.
    QString shortcutTool = makeTool(tools);
    // An identifier in neither list, such as org.example.Idle, is answered with not_found when a
    // test asks to focus it.
    FakeWorkspace workspace{{kOBS}, {kOBS}};
    // Shared with the action runner inside the router, so a test can set shouldThrow or read
    // volumeUpCount on the same object the router uses.
    std::shared_ptr<MockVolumeController> volume = std::make_shared<MockVolumeController>();
    std::shared_ptr<ScriptedProcessRunner> processes = std::make_shared<ScriptedProcessRunner>();
    std::shared_ptr<InMemoryPairedDeviceStore> store = std::make_shared<InMemoryPairedDeviceStore>();
    PairingService pairing{store};
    // The path lies in a fresh temporary folder, so no decks saved elsewhere can influence a test.
    DeckStore deckStore{decks.filePath(QStringLiteral("decks.json"))};
    // Must be declared before the loader that increments it. The cap test reads it during each
    // send to learn whether the loader has run yet.
    std::atomic<int> appIconLoads{0};
    // The loader is given a location and not a bare identifier, so it matches by substring.
    // Returning nullopt means there is no icon, and the request then gets no message for that
    // application.
    AppIconProvider appIcons{[this](const QString &location) -> std::optional<QByteArray> {
        ++appIconLoads;
        if (location.contains(kOBS))
            return kAppPNG;
        return std::nullopt;
    }};
    ShortcutIconProvider shortcutIcons{std::make_shared<OneShortcutIcon>(kShortcutPNG)};
    // The router's clock. It stands still until a test assigns it, which makes round-trip times
    // exact.
    QDateTime now = QDateTime::currentDateTimeUtc();
    // The last argument reads now on each call and does not copy it, so assigning now after
    // construction still moves the router's time.
    MessageRouter router{pairing,
                         AppMessageHandler(AppLauncher(workspace.client())),
                         ActionMessageHandler(SystemActionRunner(volume)),
                         ShortcutWireHandler(ShortcutMessageHandler(ShortcutsRunner(shortcutTool, processes, 5.0))),
                         deckStore,
                         workspace.client(),
                         appIcons,
                         shortcutIcons,
                         [this] { return now; }};

    // The token stands for what the connection presented, with nullopt meaning that it sent none.
    // An exception thrown while routing comes out of this call.
    QStringList route(const QByteArray &frame, const std::optional<QString> &token)
    {
        return collect(router, frame, token);
    }
    // The replies one frame gets, in the order they were handed over.
    static QStringList collect(MessageRouter &target, const QByteArray &frame, const std::optional<QString> &token)
    {
        QStringList replies;
        // The callback writes to a local list by reference, so routing has to be finished before
        // this function returns; await blocks until it is.
        await(target.routeMessage(frame, token, [&replies](const QString &text) { replies.append(text); }));
        return replies;
    }
    // Pairs through the router and returns the new token.
    QString pairPhone()
    {
        // Pairing is sent without a token, since the phone has none yet. The PIN is read from the
        // service on each call, so a test can pair more than once.
        const QStringList replies = route(
            frameOf(MessageFactory::pairRequest(PairingMethod::pin, pairing.currentPIN(), QStringLiteral("iPhone"),
                                                kPhone, QUuid::createUuid())),
            std::nullopt);
        // ASSERT macros only work in functions returning void, so this is an EXPECT and the next
        // line guards against an empty list. A failed pairing then returns an empty string.
        EXPECT_EQ(replies.size(), 1);
        return replies.isEmpty() ? QString() : payloadOf(json(replies[0])).value(QLatin1String("token")).toString();
    }
    QByteArray shortcutRun(const QUuid &id = QUuid::createUuid())
    {
        return frameOf(MessageFactory::shortcutRun(kShortcut, QStringLiteral("Record"), id));
    }
};

// Sends each request type with four unacceptable tokens and then with the paired one. The refusals
// come first, so the executor counters at the end would show any refused request that was carried
// out.
TEST_F(MessageRouterTest, EveryTypeIsCheckedAgainstThePairedTokenAndAnswersWithTheRequestId)
{
    const QString token = pairPhone();
    ASSERT_FALSE(token.isEmpty());

    struct Route {
        const char *name;
        // Takes the id as a parameter so that each send gets a new one and a reply cannot match by
        // way of an earlier request.
        std::function<QByteArray(const QUuid &)> frame;
        const char *authorizedType;   // nullptr: no reply
        const char *refusalType;      // nullptr: no reply
        const char *refusalBundleKey; // the payload key that repeats the request's identifier
        const char *refusalBundleId;
    };
    const QString obs = kOBS;
    // Refusal differs by type: requests that expect a result get an error of their own family,
    // while ping and app.icon.request are dropped silently. deck.sync has no identifier to repeat,
    // so its app.error carries an empty bundleId. deck.snapshot gets no reply even with a valid
    // token.
    const QList<Route> routes{
        {"deck.sync", [](const QUuid &id) { return frameOf(MessageFactory::deckSync(id)); }, "decks.snapshot",
         "app.error", "bundleId", ""},
        {"ping", [this](const QUuid &id) { return frameOf(MessageFactory::ping(now.addSecs(-1), id)); }, "pong",
         nullptr, nullptr, nullptr},
        {"app.launch", [](const QUuid &id) { return frameOf(MessageFactory::appLaunch(kOBS, id)); }, "app.ok",
         "app.error", "bundleId", "com.obsproject.obs-studio"},
        {"app.focus", [](const QUuid &id) { return frameOf(MessageFactory::appFocus(kOBS, id)); }, "app.ok",
         "app.error", "bundleId", "com.obsproject.obs-studio"},
        {"action.run",
         [](const QUuid &id) { return frameOf(MessageFactory::actionRun(QStringLiteral("system.volume.up"), id)); },
         "action.ok", "action.error", "actionId", "system.volume.up"},
        {"shortcut.run", [this](const QUuid &id) { return shortcutRun(id); }, "shortcut.ok", "shortcut.error",
         "shortcutIdentifier", "0a1b2c3d-0000-4000-8000-00000000abcd"},
        {"app.icon.request",
         [](const QUuid &id) { return frameOf(MessageFactory::appIconRequest({kOBS}, id)); }, "app.icon", nullptr,
         nullptr, nullptr},
        {"deck.snapshot (not served)",
         [](const QUuid &id) { return frameOf(MessageFactory::deckSnapshot("d", "Deck", {}, {}, {}, id)); }, nullptr,
         nullptr, nullptr, nullptr},
    };
    // The token must match exactly: the last entry differs from the paired token only in letter
    // case and still has to be refused.
    const QList<std::pair<const char *, std::optional<QString>>> refusedTokens{
        {"absent", std::nullopt},
        {"empty", QString()},
        {"unknown", QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()},
        {"other letter case", token.toLower()},
    };

    for (const Route &route : routes) {
        SCOPED_TRACE(route.name);
        for (const auto &[tokenName, refused] : refusedTokens) {
            SCOPED_TRACE(tokenName);
            const QUuid id = QUuid::createUuid();
            // The loop variable route hides the fixture's method of the same name, so this-> is
            // needed to reach it.
            const QStringList replies = this->route(route.frame(id), refused);
            if (!route.refusalType) {
                EXPECT_TRUE(replies.isEmpty());
                continue;
            }
            ASSERT_EQ(replies.size(), 1);
            const QJsonObject reply = json(replies[0]);
            EXPECT_EQ(reply.value(QLatin1String("type")).toString(), QLatin1String(route.refusalType));
            EXPECT_EQ(idOf(reply), id);
            EXPECT_EQ(payloadOf(reply).value(QLatin1String("code")).toString(), QStringLiteral("unauthorized"));
            EXPECT_EQ(payloadOf(reply).value(QLatin1String("message")).toString(),
                      QStringLiteral("Missing or invalid X-Keyloom-Token header"));
            // The identifier comes back as it was sent; for the Shortcut that means still in lower
            // case.
            EXPECT_EQ(payloadOf(reply).value(QLatin1String(route.refusalBundleKey)).toString(),
                      QLatin1String(route.refusalBundleId));
        }
        const QUuid id = QUuid::createUuid();
        const QStringList replies = this->route(route.frame(id), token);
        if (!route.authorizedType) {
            EXPECT_TRUE(replies.isEmpty());
            continue;
        }
        ASSERT_EQ(replies.size(), 1);
        const QJsonObject reply = json(replies[0]);
        EXPECT_EQ(reply.value(QLatin1String("type")).toString(), QLatin1String(route.authorizedType));
        // Icons carry ids of their own; every other reply repeats the request's.
        if (QLatin1String(route.authorizedType) == QLatin1String("app.icon"))
            EXPECT_NE(idOf(reply), id);
        else
            EXPECT_EQ(idOf(reply), id);
    }

    // Refused requests never reached an executor.
    EXPECT_EQ(volume->volumeUpCount, 1);
    // Both counters would be 5 if the four refused sends had been executed along with the
    // authorized one.
    EXPECT_EQ(processes->runs, 1);
}

// Authorization belongs to the token passed with a frame and not to the connection's history, and
// the router asks the pairing service anew for each frame.
TEST_F(MessageRouterTest, PairingOnAConnectionDoesNotAuthorizeItsLaterRequestsAndUnpairingStopsAllAtOnce)
{
    // The same bytes are sent twice below, so only the token can account for the different
    // answers.
    const QByteArray launch = frameOf(MessageFactory::appLaunch(kOBS, QUuid::createUuid()));
    const QString token = pairPhone();

    // The connection that paired still carries no token.
    EXPECT_EQ(payloadOf(json(route(launch, std::nullopt).value(0))).value(QLatin1String("code")).toString(),
              QStringLiteral("unauthorized"));
    EXPECT_EQ(json(route(launch, token).value(0)).value(QLatin1String("type")).toString(), QStringLiteral("app.ok"));
    EXPECT_TRUE(await(router.isPairedToken(token)));

    // Pairing again replaces the token.
    const QString second = pairPhone();
    // The second pairing uses the same phone id, kPhone, and the first token stops working
    // although nobody unpaired it.
    EXPECT_FALSE(await(router.isPairedToken(token)));
    EXPECT_TRUE(await(router.isPairedToken(second)));

    // Called on the service directly. The router is not told, yet its very next check must already
    // refuse the token.
    await(pairing.unpair());
    const QByteArray focus = frameOf(MessageFactory::appFocus(kOBS, QUuid::createUuid()));
    EXPECT_EQ(payloadOf(json(route(focus, second).value(0))).value(QLatin1String("code")).toString(),
              QStringLiteral("unauthorized"));
    EXPECT_FALSE(await(router.isPairedToken(second)));
}

TEST_F(MessageRouterTest, PairRequestsAreAnsweredWithTheirIdAndAFailedSaveGetsNoReply)
{
    const QUuid id = QUuid::createUuid();
    const QStringList refused = route(frameOf(MessageFactory::pairRequest(PairingMethod::qr, QStringLiteral("wrong"),
                                                                          QStringLiteral("iPhone"), kPhone, id)),
                                      std::nullopt);
    ASSERT_EQ(refused.size(), 1);
    EXPECT_EQ(json(refused[0]).value(QLatin1String("type")).toString(), QStringLiteral("pair.fail"));
    EXPECT_EQ(idOf(json(refused[0])), id);
    EXPECT_EQ(payloadOf(json(refused[0])).value(QLatin1String("reason")).toString(), QStringLiteral("invalid_code"));
    EXPECT_EQ(payloadOf(json(refused[0])).value(QLatin1String("message")).toString(),
              QStringLiteral("Invalid pairing code"));

    // The earlier wrong code does not block this attempt, and the meaningless token is ignored
    // because pair requests are handled without one.
    const QStringList paired = route(frameOf(MessageFactory::pairRequest(PairingMethod::qr, pairing.currentPairingCode(),
                                                                         QStringLiteral("iPhone"), kPhone, id)),
                                     QStringLiteral("whatever"));
    ASSERT_EQ(paired.size(), 1);
    EXPECT_EQ(json(paired[0]).value(QLatin1String("type")).toString(), QStringLiteral("pair.ok"));
    EXPECT_EQ(idOf(json(paired[0])), id);

    // A second service and router are needed because the store is fixed at construction. The other
    // parts are borrowed from the fixture, and the clock argument is left to its default.
    PairingService failing(std::make_shared<RefusingStore>());
    MessageRouter failingRouter(failing, AppMessageHandler(AppLauncher(workspace.client())),
                                ActionMessageHandler(SystemActionRunner(volume)), ShortcutWireHandler(), deckStore,
                                workspace.client(), appIcons, shortcutIcons);
    // The code is correct for this service, so only the save can fail. The store's runtime_error
    // has to surface as PairingServiceError, leaving the caller of routeMessage to deal with it.
    EXPECT_THROW(collect(failingRouter,
                         frameOf(MessageFactory::pairRequest(PairingMethod::pin, failing.currentPIN(),
                                                             QStringLiteral("iPhone"), kPhone, id)),
                         std::nullopt),
                 PairingServiceError);
    // A device that could not be saved must not stay paired in memory either.
    EXPECT_TRUE(failing.pairedDevices().isEmpty());
}

// Distinguishes frames that make routing throw from well-formed frames of an unknown type, which
// are ignored quietly.
TEST_F(MessageRouterTest, FramesThatDoNotParseGetNoReplyAndTheNextOneIsAnswered)
{
    const QString token = pairPhone();
    // The three frames fail at different depths: the first is not JSON, the second has an invalid
    // id and no payload, and the third has a valid id but a payload without the bundleId. The
    // token is valid, so a refusal cannot be mistaken for a parse failure.
    for (const QByteArray &frame : {QByteArray("not json"), QByteArray(R"({"type":"app.launch","id":"x"})"),
                                    QByteArray(R"({"type":"app.launch","id":"0A1B2C3D-0000-4000-8000-00000000ABCD",)"
                                               R"("payload":{}})")}) {
        EXPECT_ANY_THROW(route(frame, token)) << frame.toStdString();
    }
    // An unknown type with a sound envelope neither throws nor gets a reply.
    EXPECT_TRUE(route(R"({"type":"video.start","id":"0A1B2C3D-0000-4000-8000-00000000ABCD","payload":{}})", token)
                    .isEmpty());
    // Shows that the exceptions above left the router usable.
    EXPECT_EQ(route(frameOf(MessageFactory::ping(now, QUuid::createUuid())), token).size(), 1);
}

// Failures inside an executor must come back as error replies carrying the request's id and not as
// exceptions.
TEST_F(MessageRouterTest, ExecutorResultsBecomeTheirReplies)
{
    const QString token = pairPhone();
    const QUuid id = QUuid::createUuid();

    const QJsonObject notRunning = json(route(frameOf(MessageFactory::appFocus(QStringLiteral("org.example.Idle"), id)),
                                              token)
                                            .value(0));
    EXPECT_EQ(notRunning.value(QLatin1String("type")).toString(), QStringLiteral("app.error"));
    EXPECT_EQ(idOf(notRunning), id);
    EXPECT_EQ(payloadOf(notRunning).value(QLatin1String("bundleId")).toString(), QStringLiteral("org.example.Idle"));
    EXPECT_EQ(payloadOf(notRunning).value(QLatin1String("code")).toString(), QStringLiteral("not_found"));

    // The mock now throws, and the action handler has to turn that into the code failed.
    volume->shouldThrow = true;
    const QJsonObject failed =
        json(route(frameOf(MessageFactory::actionRun(QStringLiteral("system.volume.mute"), id)), token).value(0));
    EXPECT_EQ(failed.value(QLatin1String("type")).toString(), QStringLiteral("action.error"));
    EXPECT_EQ(payloadOf(failed).value(QLatin1String("code")).toString(), QStringLiteral("failed"));
    EXPECT_EQ(idOf(failed), id);

    // A non-zero exit code with ordinary error text gives run_failed.
    processes->answer = ProcessRunResult{1, {}, QStringLiteral("boom"), false};
    const QString shortcutReply = route(shortcutRun(id), token).value(0);
    EXPECT_EQ(json(shortcutReply).value(QLatin1String("type")).toString(), QStringLiteral("shortcut.error"));
    EXPECT_EQ(payloadOf(json(shortcutReply)).value(QLatin1String("code")).toString(), QStringLiteral("run_failed"));
    EXPECT_EQ(idOf(json(shortcutReply)), id);
}

// The steps share one router and run in order, so each hintAfter value depends on the steps before
// it as well as on its own run.
TEST_F(MessageRouterTest, BlockedShortcutRunsSetTheAutomationHintUntilDismissed)
{
    const QString token = pairPhone();
    const ProcessRunResult ok{0, {}, {}, false};
    // This and the failed result below both exit with 1 and differ only in the error text, so it
    // is the text that decides whether the hint appears.
    const ProcessRunResult cancelled{1, {}, QStringLiteral("User cancelled"), false};
    // The exit code is 0 here, so the timeout flag alone has to raise the hint.
    const ProcessRunResult timedOut{0, {}, {}, true};
    const ProcessRunResult failed{1, {}, QStringLiteral("boom"), false};

    struct Step {
        const char *what;
        std::optional<ProcessRunResult> run; // none: the user dismisses the hint
        bool hintAfter;
    };
    // The hint goes up at cancelled, survives the timeout that follows, and goes down when
    // dismissed. It stays down after a successful run and comes back with the next timeout, so
    // dismissing it does not silence it for good.
    const QList<Step> steps{
        {"ok", ok, false},
        {"refused for lack of a token", std::nullopt, false},
        {"failed", failed, false},
        {"cancelled", cancelled, true},
        {"timed out while shown", timedOut, true},
        {"dismissed", std::nullopt, false},
        {"ok after dismissal", ok, false},
        {"timed out", timedOut, true},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        // Two steps have no run, so they are told apart by name: this one clears the hint, the
        // other sends a request without a token.
        if (QLatin1String(step.what) == QLatin1String("dismissed")) {
            router.clearShortcutCoachMessage();
        } else if (!step.run) {
            // Had the refused request been run, this answer would have raised the hint, so
            // hintAfter being false proves that it was not.
            processes->answer = cancelled;
            EXPECT_EQ(route(shortcutRun(), std::nullopt).size(), 1);
        } else {
            processes->answer = *step.run;
            EXPECT_EQ(route(shortcutRun(), token).size(), 1);
        }
        EXPECT_EQ(router.shortcutCoachMessage().has_value(), step.hintAfter);
        if (step.hintAfter) {
            EXPECT_EQ(router.shortcutCoachMessage(), MessageRouter::shortcutCoachText);
        }
    }
}

// The round trip is the router's clock minus the timestamp in the ping, given in seconds with its
// fraction.
TEST_F(MessageRouterTest, PingAnswersWithTheRoundTripInSecondsAndTheRunningApplications)
{
    const QString token = pairPhone();
    // Cut down to whole seconds, so that comparing the echoed ts does not depend on how fractions
    // of a second are written on the wire.
    const QDateTime ts = QDateTime::fromSecsSinceEpoch(now.toSecsSinceEpoch(), Qt::UTC);
    const QUuid id = QUuid::createUuid();

    // A pong made 2500 ms after ts must report 2.5. The negative case is a phone whose clock runs
    // ahead: 1500 ms early gives -1.5, neither clamped to zero nor refused.
    for (const auto &[lateBy, rtt] : QList<std::pair<qint64, double>>{{2000, 2.0}, {2500, 2.5}, {-1500, -1.5}}) {
        now = ts.addMSecs(lateBy);
        const QStringList replies = route(frameOf(MessageFactory::ping(ts, id)), token);
        ASSERT_EQ(replies.size(), 1);
        const WireMessage<PongPayload> pong = WireCodec::decode<PongPayload>(replies[0].toUtf8());
        EXPECT_EQ(pong.type, QStringLiteral("pong"));
        EXPECT_EQ(pong.id, id);
        EXPECT_EQ(pong.payload.ts, ts);
        // Comparing doubles exactly works because 2.0, 2.5 and -1.5 all have exact binary forms; a
        // case such as 0.1 would need a tolerance.
        EXPECT_EQ(pong.payload.rtt, rtt);
        ASSERT_TRUE(pong.payload.runningBundleIds.has_value());
        EXPECT_TRUE(pong.payload.runningBundleIds->contains(kOBS));
    }
}

// Three identifiers are asked for and two messages come back: the unknown application is skipped
// without an error or a placeholder.
TEST_F(MessageRouterTest, IconRequestsGiveOneMessagePerIconInRequestOrderWithFreshIds)
{
    const QString token = pairPhone();
    const QUuid requestId = QUuid::createUuid();

    const QStringList replies =
        route(frameOf(MessageFactory::appIconRequest({kShortcut, kOBS, kMissingApp}, requestId)), token);

    ASSERT_EQ(replies.size(), 2);
    // Seeded with the request's id, so the check in the loop rejects both a repeat of that id and
    // a repeat between the icons.
    QSet<QUuid> ids{requestId};
    // The Base64 uses the standard alphabet with padding. The bytes fb ff split into the six-bit
    // values 62, 63 and 60, giving + / 8 and one =. The bytes fb ef fe give ++/+, and the
    // remaining 00 gives AA==.
    const QList<std::tuple<QString, QByteArray, QString>> expected{
        {kShortcut, kShortcutPNG, QStringLiteral("+/8=")},
        {kOBS, kAppPNG, QStringLiteral("++/+AA==")},
    };
    for (int i = 0; i < replies.size(); ++i) {
        const auto &[bundleId, png, base64] = expected[i];
        const WireMessage<AppIconPayload> icon = WireCodec::decode<AppIconPayload>(replies[i].toUtf8());
        EXPECT_EQ(icon.type, QStringLiteral("app.icon"));
        // The identifier is returned in the letter case of the request, although the icon source
        // lists it in upper case.
        EXPECT_EQ(icon.payload.bundleId, bundleId);
        EXPECT_EQ(icon.payload.revision, iconRevision(png));
        EXPECT_EQ(icon.payload.pngBase64, base64);
        EXPECT_FALSE(ids.contains(icon.id));
        ids.insert(icon.id);
    }

    EXPECT_TRUE(route(frameOf(MessageFactory::appIconRequest({}, requestId)), token).isEmpty());
}

TEST_F(MessageRouterTest, IconRequestsAnswerEachIdOnceUpToTheCapAndSendEachIconAsItIsMade)
{
    const QString token = pairPhone();

    // The Shortcut's icon is handed over before the application's icon is even looked up.
    QList<int> loadsAtEachSend;
    // Calls the router directly because route() returns only the texts, while this check needs the
    // loader's count at the moment of each send.
    await(router.routeMessage(frameOf(MessageFactory::appIconRequest({kShortcut, kOBS}, QUuid::createUuid())), token,
                              [&](const QString &) { loadsAtEachSend.append(appIconLoads.load()); }));
    // No application icon had been loaded when the Shortcut's icon went out, and one had by the
    // second send. Gathering all icons before sending would give 1 and 1.
    EXPECT_EQ(loadsAtEachSend, (QList<int>{0, 1}));

    // Makes count different identifiers, numbered from 0, for which the loader has no icon; they
    // fill up the request without producing replies.
    auto missing = [](int count) {
        QStringList ids;
        for (int i = 0; i < count; ++i)
            ids.append(QStringLiteral("org.example.Missing%1").arg(i));
        return ids;
    };
    // The cap counts distinct identifiers. With cap - 1 missing ones kOBS is the last that fits;
    // after cap missing ones it is one too many and is dropped. In the last case cap * 4 copies of
    // one identifier count once, so kOBS is only the second. Duplicates therefore have to be
    // removed before the cap is applied.
    const int cap = int(MessageRouter::maxIconIdsPerRequest);
    const struct {
        const char *name;
        QStringList requested;
        QStringList answered;
    } cases[] = {
        {"duplicates answered once, in first-mention order", {kOBS, kOBS, kShortcut, kOBS, kShortcut}, {kOBS, kShortcut}},
        {"an id just inside the cap", missing(cap - 1) << kOBS, {kOBS}},
        {"an id past the cap", missing(cap) << kOBS, {}},
        {"repeats do not use up the cap", QStringList(cap * 4, kMissingApp) << kOBS, {kOBS}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList answered;
        for (const QString &reply :
             route(frameOf(MessageFactory::appIconRequest(c.requested, QUuid::createUuid())), token))
            answered.append(WireCodec::decode<AppIconPayload>(reply.toUtf8()).payload.bundleId);
        EXPECT_EQ(answered, c.answered);
    }
}

// Checks the snapshot sent in answer to deck.sync and the one made for pushing, which must carry
// equal payloads.
TEST_F(MessageRouterTest, DeckSnapshotsCarryTheServedDecks)
{
    const QString token = pairPhone();
    const QUuid requestId = QUuid::createUuid();

    const QStringList replies = route(frameOf(MessageFactory::deckSync(requestId)), token);
    ASSERT_EQ(replies.size(), 1);
    const WireMessage<DecksSnapshotPayload> reply = WireCodec::decode<DecksSnapshotPayload>(replies[0].toUtf8());
    EXPECT_EQ(reply.type, QStringLiteral("decks.snapshot"));
    EXPECT_EQ(reply.id, requestId);
    // The test saves no deck and its folder is new, so the two decks are what the store serves by
    // itself.
    ASSERT_EQ(reply.payload.decks.size(), 2);
    EXPECT_EQ(reply.payload.decks[0].name, QStringLiteral("Streaming"));
    EXPECT_TRUE(reply.payload.decks[0].runningBundleIds.contains(kOBS));
    // The snapshot's revision is computed from the same image bytes as the one in app.icon
    // messages, so the two can be compared.
    EXPECT_EQ(reply.payload.decks[0].iconRevisions.value(kOBS), iconRevision(kAppPNG));

    // A push answers no request, so it has no id to repeat and needs one of its own.
    const std::optional<QString> pushed = await(router.decksSnapshotPushText());
    ASSERT_TRUE(pushed.has_value());
    const WireMessage<DecksSnapshotPayload> push = WireCodec::decode<DecksSnapshotPayload>(pushed->toUtf8());
    EXPECT_EQ(push.type, QStringLiteral("decks.snapshot"));
    EXPECT_FALSE(push.id.isNull());
    EXPECT_NE(push.id, requestId);
    EXPECT_EQ(push.payload, reply.payload);
    // Another push of the same decks still gets a different id.
    EXPECT_NE(WireCodec::decode<DecksSnapshotPayload>(await(router.decksSnapshotPushText())->toUtf8()).id, push.id);
}

// Fixes one message as literal text and compares the others with what the codec writes for the
// equivalent factory message.
TEST_F(MessageRouterTest, EncodersWriteTheHeldMessage)
{
    const QUuid id = QUuid::fromString(QStringLiteral("0A1B2C3D-0000-4000-8000-00000000ABCD"));
    // Compares the whole text, so key order matters: QJsonObject keeps its keys sorted, which puts
    // id before payload and type. A QUuid does not remember letter case, so the upper-case id is
    // the encoder's doing.
    EXPECT_EQ(MessageRouter::unauthorizedAppError(id, kOBS),
              QStringLiteral(R"({"id":"0A1B2C3D-0000-4000-8000-00000000ABCD","payload":{"bundleId":"com.obsproject.obs-studio",)"
                             R"("code":"unauthorized","message":"Missing or invalid X-Keyloom-Token header"},"type":"app.error"})"));
    EXPECT_EQ(MessageRouter::encodeAppResponse(AppMessageResponse::from(AppLauncherOutcome::ok(kOBS), id)),
              WireCodec::encodeString(MessageFactory::appOK(kOBS, id)));
    EXPECT_EQ(MessageRouter::encodeActionResponse(ActionMessageResponse::from(
                  SystemActionResult::error(QStringLiteral("x"), ActionErrorCode::unknown, QStringLiteral("?")), id)),
              WireCodec::encodeString(
                  MessageFactory::actionError(QStringLiteral("x"), ActionErrorCode::unknown, QStringLiteral("?"), id)));
    EXPECT_EQ(MessageRouter::encodeShortcutResponse(
                  ShortcutMessageResponse::from(ShortcutRunResult::ok(kShortcut), id)),
              WireCodec::encodeString(MessageFactory::shortcutOK(kShortcut, id)));
}

} // namespace
