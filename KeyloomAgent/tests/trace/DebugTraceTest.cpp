/*
 * Drives the trace from end to end: records are logged, then read back from a temporary file and
 * from a small local HTTP server that keeps the requests it receives. The trace settings are
 * shared by the whole process, so each fixture test installs its own and the teardown puts the
 * build-time ones back. File contents can be checked once waitForPendingWrites returns. Posts and
 * the server both need this thread's event loop, so tests wait for them with processUntil, and run
 * it for a further while to show that nothing more arrives.
 */
#include "KeyloomAgent/trace/DebugTrace.h"
#include "KeyloomAgentCore/tests/support/ProcessUntil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <memory>
#include <vector>

using namespace keyloom;
using keyloom::testing::processUntil;

namespace {

// QCoreApplication refers to argc and argv for as long as it lives, so they are statics made
// before it. Later calls return the same instance.
QCoreApplication &app()
{
    static int argc = 1;
    static char name[] = "DebugTraceTest";
    static char *argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

// Just enough HTTP/1.1 server to capture the requests that reach it.
struct CapturedRequest {
    QByteArray requestLine;
    QMap<QByteArray, QByteArray> headers; // names lower-cased
    QByteArray body;
};

// Answers each complete request with the response text and closes the connection. Connections are
// counted when accepted, before any byte is read, so a client that connects and sends nothing
// still shows.
class RequestCatcher {
public:
    explicit RequestCatcher(const QHostAddress &address = QHostAddress::LocalHost)
    {
        // Port 0 lets the system pick a free port, which url() reads back from the server. A
        // constructor cannot use ASSERT, so the result is kept for the test to check.
        m_listening = m_server.listen(address, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                ++m_connections;
                // A request may arrive in several pieces. Each socket has its own buffer, held by
                // the lambda and freed with it, and the whole buffer is parsed again after every
                // read until the request is complete.
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    buffer->append(socket->readAll());
                    if (auto request = parse(*buffer)) {
                        m_requests.push_back(*request);
                        socket->write(response);
                        // Bytes still waiting to be written are sent before the socket closes, so
                        // the response is not cut short.
                        socket->disconnectFromHost();
                    }
                });
                // The socket is still emitting its signal here, so its deletion is left to the
                // event loop.
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    // Read only when a request is complete, so a test may replace it at any time before it sends
    // one.
    QByteArray response = "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

    bool listening() const { return m_listening; }
    QString url(const QString &host = QStringLiteral("127.0.0.1")) const
    {
        return QStringLiteral("http://%1:%2/ingest/6F9619FF-8B86-D011-B42D-00C04FC964FF").arg(host).arg(m_server.serverPort());
    }
    const std::vector<CapturedRequest> &requests() const { return m_requests; }
    int connections() const { return m_connections; }

private:
    // Returns nothing until the blank line and the full body are there. With the blank line at
    // offset 100 and a Content-Length of 20, the buffer must hold 124 bytes. Without that header
    // the length is 0, and the request is complete at the blank line.
    static std::optional<CapturedRequest> parse(const QByteArray &buffer)
    {
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return std::nullopt;
        CapturedRequest request;
        // Splitting at '\n' leaves a '\r' at the line ends; trimmed() takes it off.
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        request.requestLine = lines.value(0).trimmed();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        const qsizetype length = request.headers.value("content-length").toLongLong();
        if (buffer.size() - (end + 4) < length)
            return std::nullopt;
        request.body = buffer.mid(end + 4, length);
        return request;
    }

    QTcpServer m_server;
    bool m_listening = false;
    int m_connections = 0;
    std::vector<CapturedRequest> m_requests;
};

// The newline that ends the last line would give an extra empty entry, which is dropped: "a\nb\n"
// gives two lines. A file that cannot be opened gives none, so a missing file fails a size check
// instead of stopping the test.
QList<QByteArray> fileLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = file.readAll().split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

class DebugTraceTest : public ::testing::Test {
protected:
    // Before the fixture's sockets are made.
    static void SetUpTestSuite() { app(); }

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(collector.listening());
        tracePath = dir.filePath(QStringLiteral("trace.ndjson"));
    }
    void TearDown() override
    {
        // The drain has to come first: queued writes aim at the temporary folder, which is removed
        // with the fixture right after this.
        DebugTrace::waitForPendingWrites();
        DebugTrace::setSettings(DebugTrace::buildSettings());
    }

    // All three settings are filled in, so the trace is on. The path is a parameter so that a test
    // can aim at a file that cannot be created.
    DebugTraceSettings complete(const QString &path) const
    {
        return {QStringLiteral("482913"), path, QUrl(collector.url())};
    }

    QTemporaryDir dir;
    RequestCatcher collector;
    QString tracePath;
};

TEST_F(DebugTraceTest, AnyUnsetSettingTurnsTheTraceOff)
{
    const DebugTraceSettings full = complete(tracePath);
    // Three copies of a working configuration, each with a different setting cleared, so each one
    // alone must be enough to stop both the file and the post.
    std::vector<DebugTraceSettings> partial(3, full);
    partial[0].sessionId.clear();
    partial[1].filePath.clear();
    partial[2].collectorURL.clear();
    for (const DebugTraceSettings &settings : partial) {
        DebugTrace::setSettings(settings);
        DebugTrace::log("pre-fix", "C", "ListenerService.handleListenerState:cancelled", "NWListener cancelled");
    }
    // A line queued by mistake would be on disk after this wait, so the missing file is not just a
    // matter of timing.
    DebugTrace::waitForPendingWrites();
    EXPECT_FALSE(QFile::exists(tracePath));

    // A later record that does go out is the only one the collector ever sees.
    DebugTrace::setSettings(full);
    DebugTrace::log("post-fix-v4", "E", "AgentViewModel.restartListener", "Manual listener restart requested");
    ASSERT_TRUE(processUntil([&] { return !collector.requests().empty(); }));
    DebugTrace::waitForPendingWrites();
    EXPECT_EQ(fileLines(tracePath).size(), 1);
    // The predicate never holds, so the event loop runs until the limit and a late post from the
    // three earlier records would still be counted.
    processUntil([] { return false; }, 200);
    ASSERT_EQ(collector.requests().size(), 1u);
    EXPECT_TRUE(collector.requests()[0].body.contains("Manual listener restart requested"));
}

TEST_F(DebugTraceTest, RecordHasTheSevenKeysWithStringDataAndMillisecondTimestamp)
{
    DebugTrace::setSettings(complete(tracePath));
    // The record is stamped inside log(), so its time must lie between this reading and the one
    // taken after the writes.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    DebugTrace::log("post-fix-v3", "A", "SingleInstanceGuard.enforce", "Replacing existing agent instance(s)",
                    {{"otherCount", "2"}, {"otherPIDs", "101,202"}, {"currentPID", "303"}});
    DebugTrace::log("post-fix-v4", "E", "AgentViewModel.restartListener", "Manual listener restart requested");
    DebugTrace::waitForPendingWrites();
    const qint64 after = QDateTime::currentMSecsSinceEpoch();

    const QList<QByteArray> lines = fileLines(tracePath);
    ASSERT_EQ(lines.size(), 2);
    for (const QByteArray &line : lines) {
        // Parsing a line and writing it out again gives the same bytes only if it has no spare
        // whitespace and its keys are in Qt's own order.
        EXPECT_EQ(QJsonDocument::fromJson(line).toJson(QJsonDocument::Compact), line) << "not compact";
        // Exactly thirteen digits and then a comma or brace: a count of seconds, a quoted number,
        // a fraction or an exponent would all fail.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("\"timestamp\":\\d{13}[,}]")).match(QString::fromUtf8(line)).hasMatch())
            << line.toStdString();
    }

    const QJsonObject first = QJsonDocument::fromJson(lines[0]).object();
    // QJsonObject keeps its keys sorted, so the expected list is alphabetical and not in the order
    // log() names them.
    EXPECT_EQ(first.keys(), (QStringList{"data", "hypothesisId", "location", "message", "runId", "sessionId", "timestamp"}));
    EXPECT_EQ(first.value("sessionId").toString(), "482913");
    EXPECT_EQ(first.value("runId").toString(), "post-fix-v3");
    EXPECT_EQ(first.value("hypothesisId").toString(), "A");
    EXPECT_EQ(first.value("location").toString(), "SingleInstanceGuard.enforce");
    EXPECT_EQ(first.value("message").toString(), "Replacing existing agent instance(s)");
    EXPECT_EQ(first.value("data").toObject(),
              (QJsonObject{{"otherCount", "2"}, {"otherPIDs", "101,202"}, {"currentPID", "303"}}));
    const qint64 stamp = first.value("timestamp").toInteger();
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);

    // The second record passed no data, and the key must still be there with an empty object.
    EXPECT_TRUE(lines[1].contains("\"data\":{}")) << lines[1].toStdString();
}

// Covers the match by ending ("pin", "currentPIN"), by content ("deviceToken") and regardless of
// case ("pairingCode"). A plain "code" must survive, and a refused entry disappears with its key
// instead of being masked.
TEST_F(DebugTraceTest, KeysThatLookSecretNeverReachTheRecord)
{
    DebugTrace::setSettings(complete(tracePath));
    DebugTrace::log("pre-fix", "B", "ListenerService.handleListenerState:waiting", "NWListener waiting",
                    {{"code", "98"}, {"pin", "123456"}, {"currentPIN", "123456"}, {"token", "T"}, {"deviceToken", "T"},
                     {"pairingCode", "C"}, {"secret", "S"}, {"domain", "POSIX"}});
    DebugTrace::waitForPendingWrites();
    const QList<QByteArray> lines = fileLines(tracePath);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(QJsonDocument::fromJson(lines[0]).object().value("data").toObject(),
              (QJsonObject{{"code", "98"}, {"domain", "POSIX"}}));
}

// The two records take different paths: the first creates the file, and the wait after it makes
// sure the second finds the file there and appends.
TEST_F(DebugTraceTest, MissingFileIsCreatedWithTheFirstLineAndAppendedAfter)
{
    DebugTrace::setSettings(complete(tracePath));
    DebugTrace::log("pre-fix", "ALL", "ListenerService.handleListenerState:ready", "NWListener ready", {{"port", "9847"}});
    DebugTrace::waitForPendingWrites();
    const QList<QByteArray> once = fileLines(tracePath);
    ASSERT_EQ(once.size(), 1);

    DebugTrace::log("pre-fix", "C", "ListenerService.handleListenerState:cancelled", "NWListener cancelled");
    DebugTrace::waitForPendingWrites();
    const QList<QByteArray> twice = fileLines(tracePath);
    ASSERT_EQ(twice.size(), 2);
    EXPECT_EQ(twice[0], once[0]);
    EXPECT_TRUE(twice[1].contains("NWListener cancelled"));

    // The raw bytes are read here because fileLines() gives the same result with or without the
    // final newline.
    QFile file(tracePath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().endsWith("}\n"));
}

// The two sinks do not depend on each other: the write fails silently on the writer thread, and
// the post is made all the same.
TEST_F(DebugTraceTest, MissingFolderLosesTheLineButThePostStillGoesOut)
{
    const QString path = dir.filePath(QStringLiteral("absent/trace.ndjson"));
    DebugTrace::setSettings(complete(path));
    DebugTrace::log("pre-fix", "ALL", "ListenerService.handleListenerState:ready", "NWListener ready", {{"port", "9847"}});
    DebugTrace::waitForPendingWrites();
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("absent"))));
    ASSERT_TRUE(processUntil([&] { return !collector.requests().empty(); }));
    EXPECT_TRUE(collector.requests()[0].body.contains("NWListener ready"));
}

TEST_F(DebugTraceTest, CollectorReceivesTheSameBytesAsTheFileLine)
{
    DebugTrace::setSettings(complete(tracePath));
    DebugTrace::log("pre-fix", "D", "ListenerService.start:bonjourService", "Registering Bonjour service",
                    {{"serviceName", "Studio"}, {"serviceNameLength", "6"}});
    ASSERT_TRUE(processUntil([&] { return !collector.requests().empty(); }));
    // The arrival of the post says nothing about the file, which another thread writes, so that is
    // waited for separately.
    DebugTrace::waitForPendingWrites();

    const CapturedRequest &request = collector.requests()[0];
    // The space at the end of the prefix makes sure the path stops there, with nothing added
    // before the HTTP version.
    EXPECT_TRUE(request.requestLine.startsWith("POST /ingest/6F9619FF-8B86-D011-B42D-00C04FC964FF "))
        << request.requestLine.toStdString();
    EXPECT_EQ(request.headers.value("x-debug-session-id"), "482913");
    EXPECT_EQ(request.headers.value("content-type"), "application/json");
    const QList<QByteArray> lines = fileLines(tracePath);
    ASSERT_EQ(lines.size(), 1);
    // The newline belongs to the file only. fileLines() has removed it, so the posted body must
    // equal the bare line.
    EXPECT_EQ(request.body, lines[0]);
}

// Each thread appends 25 lines directly and logs one record, so 4 * 25 + 4 = 104 lines are
// expected. Direct appends run on the worker threads and logged ones on the trace's writer thread,
// so both ways into the file compete for the same lock.
TEST_F(DebugTraceTest, PostsFromOtherThreadsReachTheCollectorAndLinesNeverInterleave)
{
    DebugTrace::setSettings(complete(tracePath));
    constexpr int threads = 4;
    constexpr int perThread = 25;
    std::vector<std::unique_ptr<QThread>> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back(QThread::create([t] {
            for (int i = 0; i < perThread; ++i) {
                // The padding makes each line over 512 bytes long, so that mixed writes would show
                // up as lines that do not parse.
                DebugTrace::appendLine(QStringLiteral("{\"thread\":%1,\"line\":%2,\"pad\":\"%3\"}")
                                           .arg(t).arg(i).arg(QString(512, QLatin1Char('x'))).toUtf8());
            }
            DebugTrace::log("pre-fix", "ALL", "ListenerService.handleListenerState:other", "NWListener state transition",
                            {{"state", QString::number(t)}});
        }));
        workers.back()->start();
    }
    // Only after the workers have ended is every record queued, so the drain must follow. This
    // thread is blocked meanwhile, and the posts queued to it start in processUntil below.
    for (auto &worker : workers)
        worker->wait();
    DebugTrace::waitForPendingWrites();

    const QList<QByteArray> lines = fileLines(tracePath);
    ASSERT_EQ(lines.size(), threads * perThread + threads);
    for (const QByteArray &line : lines)
        EXPECT_TRUE(QJsonDocument::fromJson(line).isObject()) << line.left(80).toStdString();
    // appendLine() posts nothing, so the collector gets one request per thread, from the log()
    // calls.
    EXPECT_TRUE(processUntil([&] { return collector.requests().size() == std::size_t(threads); }));
}

// Needs neither the fixture nor an application, since the function only inspects the URL.
TEST(DebugTraceEndpoint, OnlyPlainHttpOnLoopbackIsPostedTo)
{
    struct Case {
        const char *url;
        const char *endpoint; // nullptr: refused
    };
    const Case cases[] = {
        {"http://127.0.0.1:7820/ingest/x", "http://127.0.0.1:7820/ingest/x"},
        {"http://127.9.8.7:7820/ingest/x", "http://127.9.8.7:7820/ingest/x"},
        {"http://[::1]:7820/ingest/x", "http://[::1]:7820/ingest/x"},
        {"http://LocalHost:7820/ingest/x", "http://127.0.0.1:7820/ingest/x"},
        {"https://127.0.0.1:7820/ingest/x", nullptr},
        {"ftp://127.0.0.1/ingest/x", nullptr},
        {"http://192.0.2.2:7820/ingest/x", nullptr},
        {"http://10.0.0.1:7820/ingest/x", nullptr},
        {"http://[fe80::1]:7820/ingest/x", nullptr},
        {"http://collector.example:7820/ingest/x", nullptr},
        {"http://127.0.0.1.example:7820/ingest/x", nullptr},
        {"http://localhost.example:7820/ingest/x", nullptr},
        {"/ingest/x", nullptr},
    };
    for (const Case &c : cases) {
        const std::optional<QUrl> endpoint = DebugTrace::loopbackEndpoint(QUrl(QString::fromLatin1(c.url)));
        if (c.endpoint) {
            ASSERT_TRUE(endpoint.has_value()) << c.url;
            EXPECT_EQ(endpoint->toString(), QString::fromLatin1(c.endpoint)) << c.url;
        } else {
            EXPECT_FALSE(endpoint.has_value()) << c.url;
        }
    }
}

// A non-loopback address of this machine, so that a faulty trace would still stay on it.
QHostAddress nonLoopbackAddress()
{
    // Only IPv4 is taken because url() puts the host in as it stands, and an IPv6 address would
    // need brackets. With no match the result is null, and the callers skip their test.
    for (const QHostAddress &address : QNetworkInterface::allAddresses()) {
        if (!address.isLoopback() && address.protocol() == QAbstractSocket::IPv4Protocol)
            return address;
    }
    return {};
}

TEST_F(DebugTraceTest, CollectorOnANonLoopbackAddressGetsNoTraffic)
{
    const QHostAddress local = nonLoopbackAddress();
    if (local.isNull())
        GTEST_SKIP() << "no non-loopback IPv4 address on this machine";
    RequestCatcher outside(local);
    ASSERT_TRUE(outside.listening());

    DebugTraceSettings settings = complete(tracePath);
    settings.collectorURL = QUrl(outside.url(local.toString()));
    DebugTrace::setSettings(settings);
    DebugTrace::log("pre-fix", "ALL", "ListenerService.handleListenerState:ready", "NWListener ready", {{"port", "9847"}});
    DebugTrace::waitForPendingWrites();
    // Refusing the collector stops only the post; the line still reaches the file.
    EXPECT_EQ(fileLines(tracePath).size(), 1);

    // A record sent afterwards to the loopback collector arrives; the refused one never left.
    DebugTrace::setSettings(complete(tracePath));
    DebugTrace::log("pre-fix", "C", "ListenerService.handleListenerState:cancelled", "NWListener cancelled");
    ASSERT_TRUE(processUntil([&] { return !collector.requests().empty(); }));
    processUntil([] { return false; }, 200);
    // Connections are checked, not requests, so even an attempt that sent nothing would fail the
    // test.
    EXPECT_EQ(outside.connections(), 0);
}

TEST_F(DebugTraceTest, RedirectFromTheCollectorIsNotFollowed)
{
    const QHostAddress local = nonLoopbackAddress();
    if (local.isNull())
        GTEST_SKIP() << "no non-loopback IPv4 address on this machine";
    RequestCatcher outside(local);
    ASSERT_TRUE(outside.listening());
    // A 307 keeps the method and body, so a client that followed it would repeat the whole record
    // to the other address. It is set before the log() call, as the first request must already get
    // it.
    collector.response = "HTTP/1.1 307 Temporary Redirect\r\nLocation: " + outside.url(local.toString()).toUtf8()
        + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

    DebugTrace::setSettings(complete(tracePath));
    DebugTrace::log("pre-fix", "ALL", "ListenerService.handleListenerState:ready", "NWListener ready", {{"port", "9847"}});
    ASSERT_TRUE(processUntil([&] { return !collector.requests().empty(); }));
    processUntil([] { return false; }, 300);
    EXPECT_EQ(outside.connections(), 0);
}

} // namespace
