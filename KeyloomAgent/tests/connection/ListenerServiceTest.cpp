/*
 * Runs a real ListenerService on loopback sockets and checks what a raw WebSocket client, a fake
 * router and a fake advertiser see of it. A test starts the service through the fixture, which
 * waits until it runs and keeps the port it got; phones then connect to that port, and the
 * router's reply, the frame followed by "|" and the connection's token or "-", shows what the
 * service passed on. Waiting is done by polling a condition with processUntil, not by fixed
 * sleeps, except where a test shows that nothing happens. Tests about listener states and retries
 * also create a TraceCapture before the service starts and read its records back from the trace
 * file.
 */
#include "KeyloomAgent/discovery/ComputerName.h"
#include "KeyloomAgent/trace/DebugTrace.h"
#include "KeyloomAgent/connection/ListenerService.h"

#include "KeyloomAgent/tests/support/AwaitTask.h"
#include "KeyloomAgent/tests/support/FakeMessageRouter.h"
#include "KeyloomAgentCore/tests/support/ProcessUntil.h"
#include "KeyloomAgent/tests/support/RawWebSocketClient.h"
#include "KeyloomAgent/tests/support/TestApplication.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QDeadlineTimer>

#include <cerrno>
#include <memory>
#include <vector>

using namespace keyloom;
using keyloom::testing::FakeMessageRouter;
using keyloom::testing::processUntil;
using keyloom::testing::RawWebSocketClient;
using Headers = RawWebSocketClient::Headers;

namespace {

// Notes the calls instead of announcing anything. Publications keep their order, so the last entry
// is the current one, and withdrawals are counted so that a test can compare before and after a
// stop.
class FakeAdvertiser : public ServiceAdvertising {
public:
    std::vector<std::pair<QString, quint16>> published;
    int withdrawals = 0;

    void publish(const QString &name, quint16 port) override { published.emplace_back(name, port); }
    void withdraw() override { ++withdrawals; }
};

// An empty token still gives a header, with an empty value. That differs from sending no header:
// the router then sees "" and not "no token".
Headers tokenHeader(const QByteArray &token)
{
    return {{"X-Keyloom-Token", token}};
}

// Turns the trace on, into a file of its own. The collector is off loopback, so the trace never posts
// to it: the file is all these tests read, and nothing is sent anywhere.
class TraceCapture {
public:
    TraceCapture()
    {
        // m_dir is a member, so it is constructed before this body runs and the path is already
        // usable here.
        DebugTrace::setSettings({QStringLiteral("482913"), m_dir.filePath(QStringLiteral("trace.ndjson")),
                                 QUrl(QStringLiteral("http://192.0.2.1:7820/ingest/6F9619FF-8B86-D011-B42D-00C04FC964FF"))});
    }
    ~TraceCapture()
    {
        // The order matters: members are destroyed after this body, so a write still pending past
        // this point would meet a directory that is being removed. The settings are reset last, so
        // the next test starts with the defaults.
        DebugTrace::waitForPendingWrites();
        DebugTrace::setSettings({});
    }

    QList<QJsonObject> allRecords()
    {
        // Records are written in the background; without this wait, one traced just before the
        // call could be missing from the result.
        DebugTrace::waitForPendingWrites();
        QFile file(m_dir.filePath(QStringLiteral("trace.ndjson")));
        QList<QJsonObject> found;
        // No file yet means no record yet. The empty list lets a polling test simply try again.
        if (!file.open(QIODevice::ReadOnly))
            return found;
        for (const QByteArray &line : file.readAll().split('\n')) {
            // Splitting at newlines leaves an empty piece after the last one, which is no record.
            // A line that is not a JSON object would show up as an empty object.
            if (!line.isEmpty())
                found.append(QJsonDocument::fromJson(line).object());
        }
        return found;
    }

    // Rereads the whole file on each call and keeps its order, so front() is the earliest record
    // of that location.
    QList<QJsonObject> records(const QString &location)
    {
        QList<QJsonObject> found;
        for (const QJsonObject &record : allRecords()) {
            if (record.value(QStringLiteral("location")).toString() == location)
                found.append(record);
        }
        return found;
    }

    // Gives one entry per record, in order, so the list also proves the count. A missing key or a
    // value that is not a JSON string gives an empty string, which is why numbers are expected as
    // text, such as "0".
    static QStringList dataValues(const QList<QJsonObject> &records, const QString &key)
    {
        QStringList values;
        for (const QJsonObject &record : records)
            values.append(record.value(QStringLiteral("data")).toObject().value(key).toString());
        return values;
    }

private:
    QTemporaryDir m_dir;
};

class ListenerServiceTest : public ::testing::Test {
protected:
    ListenerServiceTest() { keyloom::testing::ensureTestApplication(); }
    ~ListenerServiceTest() override
    {
        // Destroyed before the wait below, so that the service cannot add another lookup while the
        // pool is being drained, and while the router and advertiser it refers to still exist.
        service.reset();
        // The name lookups run on the shared pool, as the application's end waits for them; the test
        // application never ends, so wait here, or a lookup may meet a process that is exiting.
        QThreadPool::globalInstance()->waitForDone(10000);
    }

    // Declared before the service, so they outlive it.
    FakeMessageRouter router;
    FakeAdvertiser advertiser;
    std::unique_ptr<ListenerService> service;
    // Zero until startService or startOnHeldPort has run; connectPhone reads it, so one of them
    // must come first. A test that restarts the service on port 0 has to read it again.
    quint16 port = 0;

    // Port 0 lets the system choose a free port, so tests do not collide with each other or with a
    // running agent. The number is known only once the listener runs, hence the wait before it is
    // read.
    void startService(int requestedPort = 0, std::optional<ConnectionLimits> limits = std::nullopt)
    {
        service = std::make_unique<ListenerService>(router, &advertiser, requestedPort, QHostAddress::LocalHost);
        // Set before start(), so that the very first connection already falls under these limits.
        if (limits)
            service->setConnectionLimits(*limits);
        service->start();
        // A fatal assertion in a helper returns from the helper alone; the calling test carries on
        // after it.
        ASSERT_TRUE(processUntil([this] { return service->isRunning(); }));
        port = service->listeningPort();
    }

    // The service on a port that `holder` keeps, once it has retried `retries` times.
    void startOnHeldPort(QTcpServer &holder, int retries)
    {
        // The holder takes a free port and keeps listening on it, so the service's bind to the
        // same address and port fails for as long as the holder is open.
        ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
        port = holder.serverPort();
        service = std::make_unique<ListenerService>(router, &advertiser, port, QHostAddress::LocalHost);
        service->start();
        // At least, not exactly: another retry may happen between two polls.
        ASSERT_TRUE(processUntil([&] { return service->portConflictRetries() >= retries; }));
    }

    std::unique_ptr<RawWebSocketClient> connectPhone(const Headers &headers = {})
    {
        auto client = std::make_unique<RawWebSocketClient>(port);
        // 101 is the answer to an accepted upgrade. This must be EXPECT and not ASSERT, because
        // ASSERT cannot be used in a function that returns a value.
        EXPECT_EQ(client->upgrade(headers), 101);
        return client;
    }

    // The connection's loop runs once it answers, so its push registration is settled by then.
    static std::optional<QByteArray> roundTrip(RawWebSocketClient &client, const QByteArray &frame)
    {
        // Returns the next message whatever it is, so a push that arrived earlier would come back
        // instead of the reply. Several tests use this to prove that no push was sent. An empty
        // result never equals an expected reply.
        client.sendText(frame);
        return client.nextMessage();
    }

    bool isPushConnectionCount(qsizetype count) const { return service->pushConnections().size() == count; }
};

TEST_F(ListenerServiceTest, EachConnectionCarriesTheTokenOfItsOwnUpgradeRequest)
{
    startService();
    struct Case {
        const char *name;
        Headers headers;
        QByteArray expectedToken; // "-": none
    };
    // The header name is matched without regard to case, the first occurrence wins even when it is
    // empty, and spaces and tabs around the value are cut: "  abc\t" arrives as "abc".
    const std::vector<Case> cases = {
        {"no token header", {{"X-Other", "x"}}, "-"},
        {"token header", tokenHeader("abc"), "abc"},
        {"name in another letter case", {{"x-keyloom-TOKEN", "abc"}}, "abc"},
        {"the first of repeated headers", {{"X-Keyloom-Token", "first"}, {"x-keyloom-token", "second"}}, "first"},
        {"empty value", {{"X-Keyloom-Token", ""}, {"X-Keyloom-Token", "later"}}, ""},
        {"value with surrounding spaces", tokenHeader("  abc\t"), "abc"},
    };
    // Every connection is open before any of them sends: each token stays with its own connection.
    std::vector<std::unique_ptr<RawWebSocketClient>> clients;
    for (const Case &c : cases)
        clients.push_back(connectPhone(c.headers));
    // An empty header gives "who|", a missing one "who|-", so the two cases stay distinguishable
    // in the reply.
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(roundTrip(*clients[i], "who"), "who|" + cases[i].expectedToken) << cases[i].name;
}

TEST_F(ListenerServiceTest, OnlyConnectionsWhoseTokenIsPairedWhenReadyReceivePushes)
{
    startService();
    auto paired = connectPhone(tokenHeader("paired-token"));
    auto none = connectPhone();
    auto empty = connectPhone(tokenHeader(""));
    auto wrong = connectPhone(tokenHeader("someone-else"));
    // One answered frame per connection settles its push registration; counting right after the
    // upgrades could come too early.
    for (RawWebSocketClient *client : {paired.get(), none.get(), empty.get(), wrong.get()})
        ASSERT_TRUE(roundTrip(*client, "hello"));

    EXPECT_EQ(service->pushConnections().size(), 1);
    // An empty token is no token: it is never looked up.
    EXPECT_EQ(router.tokenLookups, (std::vector<QString>{QStringLiteral("paired-token"), QStringLiteral("someone-else")}));

    // The result is the number of connections the snapshot was sent to: one of the four open here.
    EXPECT_EQ(keyloom::testing::await(service->broadcastDecksSnapshot()), 1);
    EXPECT_EQ(paired->nextMessage(), "push");
    // The others' next message is the reply to what they send next: no push came before it.
    EXPECT_EQ(roundTrip(*none, "next"), "next|-");
    EXPECT_EQ(roundTrip(*empty, "next"), "next|");
    EXPECT_EQ(roundTrip(*wrong, "next"), "next|someone-else");

    // A snapshot that cannot be built sends nothing.
    router.pushText.reset();
    EXPECT_EQ(keyloom::testing::await(service->broadcastDecksSnapshot()), 0);
    EXPECT_EQ(roundTrip(*paired, "after"), "after|paired-token");
    // Both broadcasts asked the router for a snapshot, also the second one, which got none and
    // therefore sent nothing.
    EXPECT_EQ(router.pushRequests, 2);
}

TEST_F(ListenerServiceTest, FramesOfOneConnectionAreHandledOneAtATimeWhileOthersGoOn)
{
    startService();
    auto slow = connectPhone(tokenHeader("paired-token"));
    auto other = connectPhone();
    // Sent together, so slow-2 and slow-3 already wait behind hold-1, which the router keeps at
    // its gate.
    slow->sendFrames({"hold-1", "slow-2", "slow-3"});
    // Ensures that hold-1 has reached the router before the other connection speaks; otherwise the
    // order checked below would be a matter of chance.
    ASSERT_TRUE(processUntil([this] { return router.gate.waiting() == 1; }));

    EXPECT_EQ(roundTrip(*other, "other-1"), "other-1|-");
    std::vector<QByteArray> routedFrames;
    for (const auto &[frame, token] : router.routed)
        routedFrames.push_back(frame);
    // slow-2 was sent before other-1 but is absent: a connection's next frame is not routed until
    // the reply to its previous one is done.
    EXPECT_EQ(routedFrames, (std::vector<QByteArray>{"hold-1", "other-1"}));

    // Releases hold-1; the queued frames then follow in the order they were sent.
    router.gate.open();
    EXPECT_EQ(slow->nextMessage(), "hold-1|paired-token");
    EXPECT_EQ(slow->nextMessage(), "slow-2|paired-token");
    EXPECT_EQ(slow->nextMessage(), "slow-3|paired-token");
}

TEST_F(ListenerServiceTest, FramesWithoutAReplyAreSkippedAndTheNextOneIsAnswered)
{
    startService();
    auto client = connectPhone(tokenHeader("paired-token"));
    client->sendFrame(RawWebSocketClient::text, QByteArray()); // zero bytes: never routed
    client->sendText("no-reply");
    // The router throws for this frame. The exception costs the frame its reply but must end
    // neither the connection nor its loop.
    client->sendText("throw");
    client->sendFrame(RawWebSocketClient::binary, "binary"); // routed like text
    client->sendText("last");

    // The first message to arrive answers the fourth frame, so the three before it produced
    // nothing, not even an error reply.
    EXPECT_EQ(client->nextMessage(), "binary|paired-token");
    EXPECT_EQ(client->nextMessage(), "last|paired-token");
    std::vector<QByteArray> routedFrames;
    for (const auto &[frame, token] : router.routed)
        routedFrames.push_back(frame);
    EXPECT_EQ(routedFrames, (std::vector<QByteArray>{"no-reply", "throw", "binary", "last"}));
}

TEST_F(ListenerServiceTest, WebSocketPingsAreAnsweredWithoutReachingTheRouter)
{
    startService();
    auto client = connectPhone();
    client->sendFrame(RawWebSocketClient::ping, "are-you-there");
    const auto frame = client->nextFrame();
    ASSERT_TRUE(frame);
    // A pong must carry the payload of its ping, so the sender can match the two.
    EXPECT_EQ(frame->opcode, RawWebSocketClient::pong);
    EXPECT_EQ(frame->payload, "are-you-there");
    EXPECT_TRUE(router.routed.empty());
}

TEST_F(ListenerServiceTest, APeerThatLeavesEndsItsLoopAndIsDropped)
{
    startService();
    // Both ways of leaving run against the same service, so the second pass also needs the first
    // to have left no push entry and no slot behind.
    for (const bool cleanClose : {true, false}) {
        auto client = connectPhone(tokenHeader("paired-token"));
        ASSERT_TRUE(roundTrip(*client, "hello"));
        ASSERT_EQ(service->pushConnections().size(), 1);
        if (cleanClose)
            client->sendClose(1000);
        else
            client->disconnectFromServer();
        // The server learns of the departure through its event loop, so both counts are polled.
        // Checking the slots as well as the push list shows that the connection itself is gone,
        // not just its registration.
        EXPECT_TRUE(
            processUntil([this] { return isPushConnectionCount(0) && service->connectionSlots().total() == 0; }))
            << (cleanClose ? "close frame" : "connection reset");
    }
}

TEST_F(ListenerServiceTest, MessagesOverTheSizeLimitCloseTheConnection)
{
    startService();
    const qsizetype limit = qsizetype(service->connectionLimits().maxMessageSize);
    auto fits = connectPhone();
    // Exactly the limit is still accepted. The reply is two bytes longer, for "|-", so the limit
    // applies to what a peer sends and not to what it gets.
    const QByteArray largest(limit, 'x');
    EXPECT_EQ(roundTrip(*fits, largest), largest + "|-");

    struct Case {
        const char *name;
        QList<QByteArray> frames; // raw frames, sent in one write
    };
    // Each fragment fits alone, but together they pass the limit: with a limit of 1000 they have
    // 501 bytes each, 1002 in all. The size must therefore be counted over the whole message.
    const Case cases[] = {
        {"one frame one byte over", {RawWebSocketClient::frameBytes(RawWebSocketClient::text, QByteArray(limit + 1, 'x'))}},
        {"a message in fragments over",
         {RawWebSocketClient::frameBytes(RawWebSocketClient::text, QByteArray(limit / 2 + 1, 'x'), false),
          RawWebSocketClient::frameBytes(RawWebSocketClient::continuation, QByteArray(limit / 2 + 1, 'x'))}},
    };
    for (const Case &c : cases) {
        auto client = connectPhone();
        client->sendRaw(c.frames.join());
        EXPECT_EQ(client->waitForCloseCode(), 1009) << c.name; // too big
    }
    // The one routed message is the largest that fits; neither of the oversized ones reached the
    // router.
    EXPECT_EQ(router.routed.size(), 1u);
}

// A partial upgrade head: the connection stays a handshake until the rest comes.
std::unique_ptr<RawWebSocketClient> startHandshake(quint16 port, const char *source)
{
    // Binds the client to the given loopback address, so one machine can appear as several
    // sources.
    auto client = std::make_unique<RawWebSocketClient>(port, QHostAddress(QLatin1String(source)));
    // Ends after a header line without the blank line that closes the head, so the server has to
    // keep waiting.
    client->sendRaw("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    return client;
}

TEST_F(ListenerServiceTest, AHandshakeGivesWayToNewerOnesOfItsSourceOrOfAll)
{
    ConnectionLimits limits;
    limits.maxHandshakes = 4;
    limits.maxHandshakesPerSource = 2;
    startService(0, limits);
    auto a1 = startHandshake(port, "127.0.0.2");
    auto a2 = startHandshake(port, "127.0.0.2");
    auto b1 = startHandshake(port, "127.0.0.3");
    // Waits until these three are counted, so that they are older than a3 in the service's view as
    // well.
    ASSERT_TRUE(processUntil([this] { return service->connectionSlots().total() == 3; }));

    // Its source has its share: that source's oldest goes, not a handshake of another source.
    auto a3 = startHandshake(port, "127.0.0.2");
    // With a share of two, a1 and a2 fill it; a3 pushes out a1, and the total stays at three until
    // c1 makes it four.
    EXPECT_TRUE(a1->waitForDisconnected());
    auto c1 = startHandshake(port, "127.0.0.4");
    ASSERT_TRUE(processUntil([this] { return service->connectionSlots().total() == 4; }));
    EXPECT_TRUE(a2->isConnected());

    // The budget is full: the oldest of all goes, and the newcomer is served.
    RawWebSocketClient phone(port);
    // Of a2, b1, a3 and c1, the oldest is a2. It goes although its source, with two handshakes, is
    // not over its own share.
    EXPECT_TRUE(a2->waitForDisconnected());
    EXPECT_EQ(phone.upgrade(tokenHeader("paired-token")), 101);
    for (RawWebSocketClient *kept : {b1.get(), a3.get(), c1.get()})
        EXPECT_TRUE(kept->isConnected());
    // The phone moved to another pool when its upgrade succeeded, so the three remaining
    // handshakes are b1, a3 and c1.
    EXPECT_EQ(service->connectionSlots().count(ConnectionSlots::Pool::handshake), 3);
    EXPECT_EQ(roundTrip(phone, "in"), "in|paired-token");
}

TEST_F(ListenerServiceTest, ConnectionsWithoutThePairedTokenArePooledApartFromThePhone)
{
    ConnectionLimits limits;
    limits.maxUnpairedConnections = 2;
    startService(0, limits);
    auto none = connectPhone();
    auto wrong = connectPhone(tokenHeader("someone-else"));
    RawWebSocketClient refused(port);
    // The two places are taken by one connection without a token and one with a wrong token. Both
    // kinds share the pool, so a newcomer of either kind is refused with 503 and no older one is
    // closed.
    EXPECT_EQ(refused.upgrade(), 503);
    RawWebSocketClient refusedWithToken(port);
    EXPECT_EQ(refusedWithToken.upgrade(tokenHeader("someone-else")), 503);

    // The paired phone is never counted against them.
    auto phone = connectPhone(tokenHeader("paired-token"));
    EXPECT_EQ(roundTrip(*phone, "in"), "in|paired-token");
    EXPECT_EQ(service->connectionSlots().count(ConnectionSlots::Pool::unpaired), 2);
    EXPECT_EQ(service->connectionSlots().count(ConnectionSlots::Pool::paired), 1);

    none->disconnectFromServer();
    // The place comes free only when the server has noticed the disconnect; connecting earlier
    // could still meet a 503.
    ASSERT_TRUE(processUntil([&] { return service->connectionSlots().count(ConnectionSlots::Pool::unpaired) == 1; }));
    auto admitted = connectPhone();
    EXPECT_EQ(roundTrip(*admitted, "in"), "in|-");
}

TEST_F(ListenerServiceTest, ThePairedPhoneAlwaysGetsInAndItsOldestConnectionGivesWay)
{
    ConnectionLimits limits;
    limits.maxPairedConnections = 2;
    startService(0, limits);
    auto oldest = connectPhone(tokenHeader("paired-token"));
    auto older = connectPhone(tokenHeader("paired-token"));
    // An answer from both shows that they are registered for pushes before the third arrives.
    ASSERT_TRUE(roundTrip(*oldest, "hello"));
    ASSERT_TRUE(roundTrip(*older, "hello"));

    // Back after a network change: the newest is the phone, the oldest most likely dead.
    auto newest = connectPhone(tokenHeader("paired-token"));
    // Unlike the unpaired pool, a full paired pool closes its oldest member, with code 1001 (going
    // away), and admits the newcomer.
    EXPECT_EQ(oldest->waitForCloseCode(), 1001);
    ASSERT_TRUE(roundTrip(*newest, "hello"));
    EXPECT_EQ(service->pushConnections().size(), 2);
    EXPECT_EQ(service->connectionSlots().count(ConnectionSlots::Pool::paired), 2);

    // The closed connection is neither counted nor sent to; the two that remain each get the push.
    EXPECT_EQ(keyloom::testing::await(service->broadcastDecksSnapshot()), 2);
    EXPECT_EQ(older->nextMessage(), "push");
    EXPECT_EQ(newest->nextMessage(), "push");
}

TEST_F(ListenerServiceTest, APeerThatDoesNotAnswerPingsIsDropped)
{
    ConnectionLimits limits;
    limits.pingInterval = std::chrono::milliseconds(100);
    limits.pongTimeout = std::chrono::milliseconds(300);
    startService(0, limits);
    auto answering = connectPhone(tokenHeader("paired-token"));
    auto silent = connectPhone(tokenHeader("paired-token"));
    ASSERT_TRUE(roundTrip(*answering, "hello"));
    ASSERT_TRUE(roundTrip(*silent, "hello"));

    // Several pong deadlines long; the one that answers is still served afterwards.
    int pings = 0;
    QDeadlineTimer deadline(1000);
    while (!deadline.hasExpired()) {
        // The time may run out between the loop's check and this call; the lower bound of 1 ms
        // keeps the timeout from becoming zero or negative.
        const auto frame = answering->nextFrame(int(qMax<qint64>(1, deadline.remainingTime())));
        if (!frame)
            break;
        ASSERT_EQ(frame->opcode, RawWebSocketClient::ping);
        // Answers by hand with the ping's own payload. Nothing does this for the silent client, so
        // its pong deadline of 300 ms passes.
        answering->sendFrame(RawWebSocketClient::pong, frame->payload);
        ++pings;
    }
    // At one ping per 100 ms, about ten fit into the second; asking for three leaves room for a
    // slow machine.
    EXPECT_GE(pings, 3);
    EXPECT_TRUE(silent->waitForDisconnected());
    EXPECT_EQ(roundTrip(*answering, "still here"), "still here|paired-token");
    EXPECT_EQ(service->pushConnections().size(), 1);
}

TEST_F(ListenerServiceTest, APeerThatDoesNotReadIsDroppedOnceItsUnsentBytesPassTheCap)
{
    ConnectionLimits limits;
    limits.maxUnsentBytes = 256 * 1024;
    startService(0, limits);
    const QByteArray chunk(64 * 1024, 'x');

    // One that reads gets many times the cap, one answer at a time.
    auto reading = connectPhone(tokenHeader("paired-token"));
    // 40 replies of 64 KiB are 2.5 MiB, ten times the cap. Since each is read before the next is
    // requested, the unsent bytes do not add up: the cap is on what is waiting, not on the total.
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(roundTrip(*reading, chunk), chunk + "|paired-token") << i;

    auto notReading = connectPhone(tokenHeader("paired-token"));
    notReading->stopReading();
    // Up to 200 chunks, 12.5 MiB: the replies must first fill the system's socket buffers before
    // unsent bytes pile up in the service. The loop ends early once the connection is dropped.
    for (int i = 0; i < 200 && notReading->isConnected(); ++i) {
        notReading->sendText(chunk);
        // The condition is never true, so this just runs the event loop for 5 ms and lets the
        // service read and reply.
        processUntil([] { return false; }, 5);
    }
    EXPECT_TRUE(notReading->waitForDisconnected());
    EXPECT_TRUE(processUntil([this] { return isPushConnectionCount(1); }));
    EXPECT_EQ(roundTrip(*reading, "still here"), "still here|paired-token");
}

TEST_F(ListenerServiceTest, AConnectionThatSendsFasterThanItIsServedIsClosedAtTheQueueLimit)
{
    startService();
    const qsizetype queueLimit = service->connectionLimits().maxQueuedMessages;
    auto full = connectPhone();
    auto over = connectPhone();
    auto bystander = connectPhone();
    full->sendText("hold-full");
    over->sendText("hold-over");
    // Both connections are now busy with a held frame, so nothing leaves their queues while they
    // are being filled.
    ASSERT_TRUE(processUntil([this] { return router.gate.waiting() == 2; }));

    // The held frame does not count as queued: the limit is reached by exactly this many more
    // frames, and one beyond it closes the connection.
    full->sendFrames(QList<QByteArray>(queueLimit, "queued"));
    over->sendFrames(QList<QByteArray>(queueLimit + 1, "queued"));
    EXPECT_EQ(over->waitForCloseCode(), 1008); // policy violation
    EXPECT_EQ(roundTrip(*bystander, "unaffected"), "unaffected|-");

    router.gate.open();
    EXPECT_EQ(full->nextMessage(), "hold-full|-");
    // A full queue loses nothing; every accepted frame is answered after the gate opens.
    for (qsizetype i = 0; i < queueLimit; ++i)
        ASSERT_EQ(full->nextMessage(), "queued|-") << i;
    // What remains is the full connection and the bystander.
    EXPECT_TRUE(processUntil([this] { return service->connectionSlots().total() == 2; }));
}

TEST_F(ListenerServiceTest, UpgradeRequestsThatAreTooLargeSlowOrInvalidAreRefused)
{
    ConnectionLimits limits;
    limits.handshakeTimeout = std::chrono::milliseconds(300);
    startService(0, limits);
    const QByteArray request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                               "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";

    // Just under the cap is served (in lines of 1000 bytes: Qt refuses a line over 8 KiB itself).
    QByteArray padded = request;
    // Each line adds 1000 bytes: 7 for "X-Pad: ", 991 of padding and 2 for the line end. The extra
    // 2 in the condition keep room for the closing blank line, so the finished request never
    // exceeds the cap.
    while (padded.size() + 1000 + 2 <= limits.maxUpgradeRequestSize)
        padded += "X-Pad: " + QByteArray(1000 - 9, 'p') + "\r\n";
    padded += "\r\n";
    // The loop stops when another line would not fit, so less than 1000 bytes are left unused.
    // This guards the test itself: a much smaller request would not test the cap.
    ASSERT_GT(padded.size(), limits.maxUpgradeRequestSize - 1000);
    RawWebSocketClient large(port);
    large.sendRaw(padded);
    EXPECT_EQ(large.waitForResponseStatus(), 101);

    RawWebSocketClient tooLarge(port);
    // The padding alone is as long as the cap, so the request is over it with everything else
    // added.
    tooLarge.sendRaw(request + "X-Pad: " + QByteArray(limits.maxUpgradeRequestSize, 'p') + "\r\n\r\n");
    EXPECT_EQ(tooLarge.waitForResponseStatus(), 431);

    RawWebSocketClient slow(port);
    // The head is never finished, so the handshake timeout of 300 ms ends it.
    slow.sendRaw("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    EXPECT_TRUE(slow.waitForDisconnected());

    RawWebSocketClient notWebSocket(port);
    // A complete request, but without the upgrade headers: the connection is closed, not left
    // waiting for the timeout or served as plain HTTP.
    notWebSocket.sendRaw("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_TRUE(notWebSocket.waitForDisconnected());

    // Only the large but valid request still holds a slot; the three refused ones have given
    // theirs back.
    EXPECT_TRUE(processUntil([this] { return service->connectionSlots().total() == 1; }));
    EXPECT_TRUE(router.routed.empty());
}

TEST_F(ListenerServiceTest, APortHeldElsewhereIsRetriedEightTimesThenReportedInUse)
{
    TraceCapture trace;
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    const quint16 heldPort = holder.serverPort();
    service = std::make_unique<ListenerService>(router, &advertiser, heldPort, QHostAddress::LocalHost);
    service->start();

    const QString failed = QStringLiteral("ListenerService.handleListenerState:failed");
    // Nine failures: the first start and eight retries. The longer timeout covers the delays
    // between them.
    ASSERT_TRUE(processUntil([&] { return trace.records(failed).size() == 9; }, 20000));
    EXPECT_FALSE(service->isRunning());
    EXPECT_EQ(service->portConflictRetries(), ListenerService::maxPortConflictRetries);
    EXPECT_EQ(service->lastError(),
              QStringLiteral("Port %1 is already in use. Quit the other Keyloom Agent first.").arg(heldPort));

    const QList<QJsonObject> failures = trace.records(failed);
    // A failure carries the number of retries made before it, so the first has 0 and the last 8.
    EXPECT_EQ(TraceCapture::dataValues(failures, QStringLiteral("retryCount")),
              (QStringList{"0", "1", "2", "3", "4", "5", "6", "7", "8"}));
    EXPECT_EQ(failures.front().value(QStringLiteral("runId")).toString(), QStringLiteral("pre-fix"));
    EXPECT_EQ(failures.front().value(QStringLiteral("hypothesisId")).toString(), QStringLiteral("A-D"));
    const QJsonObject data = failures.front().value(QStringLiteral("data")).toObject();
    // The trace keeps the error number as text, while the name of the constant is in a field of
    // its own.
    EXPECT_EQ(data.value(QStringLiteral("code")).toString(), QString::number(EADDRINUSE));
    EXPECT_EQ(data.value(QStringLiteral("domain")).toString(), QStringLiteral("POSIX"));
    EXPECT_EQ(data.value(QStringLiteral("nwErrorCase")).toString(), QStringLiteral("posix(EADDRINUSE)"));
    EXPECT_FALSE(data.value(QStringLiteral("localizedDescription")).toString().isEmpty());

    const QList<QJsonObject> retries = trace.records(QStringLiteral("ListenerService.retryStartAfterPortConflict"));
    // Attempts count from 1, and the ninth failure starts none: it leaves the error in lastError
    // instead.
    EXPECT_EQ(TraceCapture::dataValues(retries, QStringLiteral("attempt")),
              (QStringList{"1", "2", "3", "4", "5", "6", "7", "8"}));
    EXPECT_EQ(retries.front().value(QStringLiteral("runId")).toString(), QStringLiteral("post-fix-v3"));
    EXPECT_EQ(retries.front().value(QStringLiteral("message")).toString(),
              QStringLiteral("Retrying NWListener after port conflict"));

    // A start after the retries ran out replaces the failed listener.
    holder.close();
    service->start();
    EXPECT_TRUE(processUntil([this] { return service->isRunning(); }));
    // A successful start clears what the failed series left behind, both the count and the error.
    EXPECT_EQ(service->portConflictRetries(), 0);
    EXPECT_EQ(service->lastError(), std::nullopt);
}

TEST_F(ListenerServiceTest, FreeingTheHeldPortBeforeTheRetriesRunOutRecovers)
{
    TraceCapture trace;
    QTcpServer holder;
    startOnHeldPort(holder, 2);
    holder.close();

    ASSERT_TRUE(processUntil([this] { return service->isRunning(); }));
    EXPECT_EQ(service->portConflictRetries(), 0);
    EXPECT_EQ(service->lastError(), std::nullopt);
    auto client = connectPhone();
    EXPECT_EQ(roundTrip(*client, "hello"), "hello|-");

    const auto created = trace.records(QStringLiteral("ListenerService.start:beforeNWListener"));
    // The first start and the two retries waited for have each created a listener; more may follow
    // until the port is free.
    ASSERT_GE(created.size(), 3);
    EXPECT_EQ(created.front().value(QStringLiteral("message")).toString(), QStringLiteral("Creating NWListener"));
    EXPECT_EQ(TraceCapture::dataValues(created, QStringLiteral("port")).front(), QString::number(port));
    EXPECT_EQ(TraceCapture::dataValues(created, QStringLiteral("bonjourType")).front(), QStringLiteral("_keyloom._tcp"));
    const auto ready = trace.records(QStringLiteral("ListenerService.handleListenerState:ready"));
    ASSERT_EQ(ready.size(), 1);
    EXPECT_EQ(TraceCapture::dataValues(ready, QStringLiteral("port")), QStringList{QString::number(port)});
    EXPECT_EQ(ready.front().value(QStringLiteral("hypothesisId")).toString(), QStringLiteral("ALL"));
    // Each failed listener is cancelled before the retry replaces it.
    EXPECT_EQ(trace.records(QStringLiteral("ListenerService.handleListenerState:cancelled")).size(),
              trace.records(QStringLiteral("ListenerService.handleListenerState:failed")).size());
}

TEST_F(ListenerServiceTest, AStopDuringTheRetriesEndsThem)
{
    TraceCapture trace;
    QTcpServer holder;
    startOnHeldPort(holder, 1);
    service->stop();
    holder.close();

    // Longer than a retry's delay: nothing starts again.
    const QString retried = QStringLiteral("ListenerService.retryStartAfterPortConflict");
    // Counted after stop(), so a retry that ran before it does not disturb the comparison.
    const qsizetype retriesBefore = trace.records(retried).size();
    processUntil([] { return false; }, 3 * int(ListenerService::portConflictRetryDelay.count()));
    EXPECT_FALSE(service->isRunning());
    // A stopped service reports port 0, not the port it was asked for.
    EXPECT_EQ(service->listeningPort(), 0);
    EXPECT_EQ(trace.records(retried).size(), retriesBefore);
}

TEST_F(ListenerServiceTest, OtherListenerFailuresAreReportedWithoutARetry)
{
    TraceCapture trace;
    // A documentation address that no interface of this machine has: bind fails at once, nothing is sent.
    service = std::make_unique<ListenerService>(router, &advertiser, 0, QHostAddress(QStringLiteral("192.0.2.1")));
    service->start();
    const QString failed = QStringLiteral("ListenerService.handleListenerState:failed");
    ASSERT_TRUE(processUntil([&] { return !trace.records(failed).isEmpty(); }));
    EXPECT_FALSE(service->isRunning());
    EXPECT_EQ(service->portConflictRetries(), 0);
    const QJsonObject data = trace.records(failed).front().value(QStringLiteral("data")).toObject();
    // For errors other than a port in use, the error's own description is passed on unchanged,
    // without the advice to quit another agent.
    EXPECT_EQ(service->lastError(), data.value(QStringLiteral("localizedDescription")).toString());
    EXPECT_FALSE(service->lastError()->contains(QStringLiteral("already in use")));
    // The failed listener stays until someone restarts it; starting again replaces it.
    EXPECT_NO_THROW(service->start());
}

TEST_F(ListenerServiceTest, StatesWithoutEffectAreOnlyTraced)
{
    TraceCapture trace;
    startService();
    // The states are handed in directly, since a healthy loopback listener would not report them
    // on demand.
    service->handleListenerState(ListenerState::waiting(
        ListenerError::fromSocketError(QAbstractSocket::NetworkError, QStringLiteral("Network unreachable"))));
    service->handleListenerState(ListenerState::setup());
    EXPECT_TRUE(service->isRunning());

    const auto waiting = trace.records(QStringLiteral("ListenerService.handleListenerState:waiting"));
    ASSERT_EQ(waiting.size(), 1);
    const QJsonObject data = waiting.front().value(QStringLiteral("data")).toObject();
    EXPECT_EQ(data.value(QStringLiteral("localizedDescription")).toString(), QStringLiteral("Network unreachable"));
    // An error built from a socket error is traced under Qt's enum and its number; a port conflict
    // is traced as POSIX with its errno.
    EXPECT_EQ(data.value(QStringLiteral("domain")).toString(), QStringLiteral("QAbstractSocket"));
    EXPECT_EQ(data.value(QStringLiteral("code")).toString(), QString::number(int(QAbstractSocket::NetworkError)));
    EXPECT_EQ(waiting.front().value(QStringLiteral("hypothesisId")).toString(), QStringLiteral("B"));
    const auto other = trace.records(QStringLiteral("ListenerService.handleListenerState:other"));
    ASSERT_EQ(other.size(), 1);
    EXPECT_EQ(TraceCapture::dataValues(other, QStringLiteral("state")), QStringList{QStringLiteral("setup")});
    EXPECT_EQ(other.front().value(QStringLiteral("message")).toString(), QStringLiteral("NWListener state transition"));

    service->stop();
    // No polling here: the cancelled state is handled within stop() itself, and records() waits
    // for the write.
    const auto cancelled = trace.records(QStringLiteral("ListenerService.handleListenerState:cancelled"));
    ASSERT_EQ(cancelled.size(), 1);
    EXPECT_TRUE(cancelled.front().value(QStringLiteral("data")).toObject().isEmpty());
}

TEST_F(ListenerServiceTest, StopAndStartKeepOpenConnectionsButEmptyThePushList)
{
    startService();
    auto before = connectPhone(tokenHeader("paired-token"));
    ASSERT_TRUE(roundTrip(*before, "hello"));
    ASSERT_EQ(service->pushConnections().size(), 1);

    service->stop();
    EXPECT_FALSE(service->isRunning());
    EXPECT_TRUE(service->pushConnections().isEmpty());
    // Stopping closes the listener, not the connections it accepted; this one just receives no
    // more pushes.
    EXPECT_EQ(roundTrip(*before, "still served"), "still served|paired-token");

    service->start();
    ASSERT_TRUE(processUntil([this] { return service->isRunning(); }));
    // The service was created with port 0, so the restart may get a different port, and
    // connectPhone needs the new one.
    port = service->listeningPort();
    auto after = connectPhone(tokenHeader("paired-token"));
    ASSERT_TRUE(roundTrip(*after, "hello"));

    // The older connection is still open and its token still paired, but a restart does not
    // register it again; only the new one is counted.
    EXPECT_EQ(keyloom::testing::await(service->broadcastDecksSnapshot()), 1);
    EXPECT_EQ(after->nextMessage(), "push");
    EXPECT_EQ(roundTrip(*before, "no push"), "no push|paired-token");
}

TEST_F(ListenerServiceTest, StartIsRefusedWhileRunningAndForPortsOutOfRange)
{
    startService();
    try {
        service->start();
        ADD_FAILURE() << "start while running did not throw";
    } catch (const ListenerServiceError &error) {
        // Caught by hand instead of with EXPECT_THROW, so that the error's value can be compared
        // too.
        EXPECT_EQ(error, ListenerServiceError::alreadyRunning());
    }
    EXPECT_TRUE(service->isRunning());
    // The refused call must leave the running listener and its port as they were.
    EXPECT_EQ(service->listeningPort(), port);

    // The nearest values outside the valid range of 0 to 65535; 0 itself is allowed and means any
    // free port.
    for (const int badPort : {-1, 65536}) {
        ListenerService refused(router, nullptr, badPort, QHostAddress::LocalHost);
        try {
            refused.start();
            ADD_FAILURE() << badPort;
        } catch (const ListenerServiceError &error) {
            EXPECT_EQ(error.kind(), ListenerServiceError::Kind::invalidPort) << badPort;
        }
        EXPECT_FALSE(refused.isRunning());
        // An invalid port is reported by the exception alone; lastError is for listeners that
        // failed after they were started.
        EXPECT_EQ(refused.lastError(), std::nullopt);
    }
}

TEST_F(ListenerServiceTest, AdvertisesTheComputersNameWhileTheListenerRuns)
{
    TraceCapture trace;
    startService();
    // The name is looked up on the thread pool, so the publication may come after the service
    // already runs.
    ASSERT_TRUE(processUntil([this] { return !advertiser.published.empty(); }));
    // Taken from the same lookup the service uses, so the test holds on a machine of any name.
    const QString expected = keyloom::testing::await(ComputerName::userVisibleName());
    EXPECT_EQ(advertiser.published.back(), std::make_pair(expected, port));
    EXPECT_EQ(service->serviceName(), expected);

    const auto registered = trace.records(QStringLiteral("ListenerService.start:bonjourService"));
    ASSERT_EQ(registered.size(), 1);
    EXPECT_EQ(TraceCapture::dataValues(registered, QStringLiteral("serviceName")), QStringList{expected});
    EXPECT_EQ(registered.front().value(QStringLiteral("hypothesisId")).toString(), QStringLiteral("D"));

    // Compared with the count just before the stop, so that withdrawals made earlier do not
    // matter.
    const int withdrawalsBefore = advertiser.withdrawals;
    service->stop();
    EXPECT_GT(advertiser.withdrawals, withdrawalsBefore);
}

} // namespace

TEST_F(ListenerServiceTest, APushSkipsAndDropsConnectionsWhoseTokenIsNoLongerPaired)
{
    startService();
    auto phone = connectPhone(tokenHeader("paired-token"));
    ASSERT_TRUE(roundTrip(*phone, "hello"));
    ASSERT_EQ(service->pushConnections().size(), 1);

    // Unpaired (or replaced) since it connected: the decks must not reach it.
    router.pairedToken = QStringLiteral("someone-new");
    // The token is checked again at the time of the push, not just when the connection is
    // registered.
    EXPECT_EQ(keyloom::testing::await(service->broadcastDecksSnapshot()), 0);
    EXPECT_TRUE(service->pushConnections().isEmpty());
    // Losing its place in the push list does not close the connection, and it keeps the token of
    // its upgrade request.
    EXPECT_EQ(roundTrip(*phone, "after"), "after|paired-token");
}
