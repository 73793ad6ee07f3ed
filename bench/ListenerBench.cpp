// Ping round trips through the whole agent (upgrade-header capture, per-connection loop, the real router
// with its token check and the running applications of the decks) against a bare Qt WebSockets server
// that answers the same JSON, both in one run.
// The servers run on the main thread's event loop; the clients are plain blocking sockets on the
// benchmark thread, so client cost is the same for both. Reported per case: p50 and p99 of the round
// trip in microseconds, and messages per second.
// Beside them, a key press as the phone makes it: an "app.launch" of an installed application that
// does not run yet, from sending the frame to having read the "app.ok", through the live workspace
// and launcher, with the application in a private XDG tree (see LaunchFixture.h). Reported: p50 and
// p90 in milliseconds.
#include "KeyloomAgent/decks/DeckStore.h"
#include "KeyloomAgent/pairing/store/InMemoryPairedDeviceStore.h"
#include "KeyloomAgent/connection/ListenerService.h"
#include "KeyloomAgent/connection/MessageRouter.h"
#include "KeyloomAgent/pairing/PairingService.h"
#include "KeyloomAgentCore/AppIconProvider.h"
#include "KeyloomAgentCore/ShortcutIconProvider.h"
#include "LaunchFixture.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using namespace keyloom;
using Clock = std::chrono::steady_clock;

namespace {

// The answer both servers give: parse the ping, build the pong.
QString pongFor(const QByteArray &frame)
{
    const QJsonObject ping = QJsonDocument::fromJson(frame).object();
    const QJsonObject payload{{QStringLiteral("ts"), ping.value(QStringLiteral("payload")).toObject().value(QStringLiteral("ts"))},
                              {QStringLiteral("rtt"), 0.0},
                              {QStringLiteral("runningBundleIds"), QJsonArray()}};
    const QJsonObject pong{{QStringLiteral("type"), QStringLiteral("pong")},
                           {QStringLiteral("id"), ping.value(QStringLiteral("id"))},
                           {QStringLiteral("payload"), payload}};
    return QString::fromUtf8(QJsonDocument(pong).toJson(QJsonDocument::Compact));
}

// The agent as it runs: the real router, pairing service, deck store and live executors, with the
// benchmark's phone paired under the token "bench".
struct Agent {
    WorkspaceClient workspace = WorkspaceClient::live();
    std::shared_ptr<PairedDeviceStoring> store = std::make_shared<InMemoryPairedDeviceStore>();
    PairingService pairing{store, {PairedDevice{QUuid::createUuid(), QStringLiteral("Bench phone"),
                                                DeviceToken{QStringLiteral("bench")}, QDateTime::currentDateTimeUtc()}}};
    QTemporaryDir decksFolder;
    DeckStore deckStore{decksFolder.filePath(QStringLiteral("decks.json"))};
    AppIconProvider appIcons;
    ShortcutIconProvider shortcutIcons;
    MessageRouter router{pairing, AppMessageHandler(AppLauncher(workspace)), ActionMessageHandler(SystemActionRunner()),
                         ShortcutWireHandler(), deckStore, workspace, appIcons, shortcutIcons};
};

std::atomic<quint16> agentPort{0};
std::atomic<quint16> echoPort{0};
const bench::LaunchFixture *launchFixture = nullptr;

// A blocking WebSocket client: enough of RFC 6455 for text frames from and to a server.
class Client {
public:
    explicit Client(quint16 port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            throw std::runtime_error("connect");
        int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
                                    "X-Keyloom-Token: bench\r\n\r\n";
        writeAll(request.data(), request.size());
        while (m_buffer.find("\r\n\r\n") == std::string::npos)
            readSome();
        if (m_buffer.compare(9, 3, "101") != 0)
            throw std::runtime_error("upgrade refused");
        m_buffer.erase(0, m_buffer.find("\r\n\r\n") + 4);
    }
    ~Client() { ::close(m_fd); }
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;

    int fd() const { return m_fd; }

    void sendPing(int sequence)
    {
        sendText("{\"id\":\"5D1C8A4E-0000-4000-8000-" + std::to_string(100000000000 + sequence)
                 + "\",\"payload\":{\"ts\":\"2024-06-10T06:13:20Z\"},\"type\":\"ping\"}");
    }

    // One masked text frame; the benchmark's messages are under 64 KiB.
    void sendText(std::string_view text)
    {
        std::string frame;
        frame.push_back(char(0x81));
        if (text.size() < 126) {
            frame.push_back(char(0x80 | text.size()));
        } else {
            frame.push_back(char(0x80 | 126));
            frame.push_back(char(text.size() >> 8));
            frame.push_back(char(text.size() & 0xFF));
        }
        const char mask[4] = {0x12, 0x34, 0x56, 0x78};
        frame.append(mask, 4);
        for (std::size_t i = 0; i < text.size(); ++i)
            frame.push_back(char(text[i] ^ mask[i % 4]));
        writeAll(frame.data(), frame.size());
    }

    // Reads what is there; true once one whole server frame has arrived (its text is then in reply()).
    bool readReply()
    {
        readSome();
        return takeFrame();
    }
    bool takeFrame()
    {
        if (m_buffer.size() < 2)
            return false;
        std::size_t length = std::uint8_t(m_buffer[1]) & 0x7F;
        std::size_t offset = 2;
        if (length == 126) {
            if (m_buffer.size() < 4)
                return false;
            length = (std::size_t(std::uint8_t(m_buffer[2])) << 8) | std::uint8_t(m_buffer[3]);
            offset = 4;
        }
        if (m_buffer.size() < offset + length)
            return false;
        m_reply.assign(m_buffer, offset, length);
        m_buffer.erase(0, offset + length);
        return true;
    }
    void waitReply()
    {
        while (!takeFrame())
            readSome();
    }
    // The text of the last whole server frame.
    const std::string &reply() const { return m_reply; }

private:
    void writeAll(const char *data, std::size_t size)
    {
        while (size > 0) {
            const ssize_t written = ::send(m_fd, data, size, MSG_NOSIGNAL);
            if (written <= 0)
                throw std::runtime_error("send");
            data += written;
            size -= std::size_t(written);
        }
    }
    void readSome()
    {
        char chunk[4096];
        const ssize_t got = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (got <= 0)
            throw std::runtime_error("recv");
        m_buffer.append(chunk, std::size_t(got));
    }

    int m_fd = -1;
    std::string m_buffer;
    std::string m_reply;
};

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size() - 1) + 0.5))];
}

// Arguments: server (0 the agent's listener, 1 the bare echo), number of concurrent clients.
void BM_PingRoundTrip(benchmark::State &state)
{
    const quint16 port = state.range(0) == 0 ? agentPort.load() : echoPort.load();
    const int clientCount = int(state.range(1));
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < clientCount; ++i)
        clients.push_back(std::make_unique<Client>(port));
    // Warm up each connection (the agent's loop starts after the token lookup).
    for (auto &client : clients) {
        client->sendPing(0);
        client->waitReply();
    }

    std::vector<double> latencies;
    std::vector<Clock::time_point> sent(static_cast<std::size_t>(clientCount));
    std::vector<pollfd> fds(static_cast<std::size_t>(clientCount));
    int sequence = 1;
    std::int64_t messages = 0;
    for (auto _ : state) {
        if (clientCount == 1) {
            const auto start = Clock::now();
            clients[0]->sendPing(sequence++);
            clients[0]->waitReply();
            latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
            ++messages;
            continue;
        }
        for (int i = 0; i < clientCount; ++i) {
            sent[std::size_t(i)] = Clock::now();
            clients[std::size_t(i)]->sendPing(sequence++);
            fds[std::size_t(i)] = {clients[std::size_t(i)]->fd(), POLLIN, 0};
        }
        int pending = clientCount;
        while (pending > 0) {
            ::poll(fds.data(), nfds_t(fds.size()), 1000);
            for (int i = 0; i < clientCount; ++i) {
                pollfd &entry = fds[std::size_t(i)];
                if (entry.fd < 0 || !(entry.revents & POLLIN))
                    continue;
                if (clients[std::size_t(i)]->readReply()) {
                    latencies.push_back(
                        std::chrono::duration<double, std::micro>(Clock::now() - sent[std::size_t(i)]).count());
                    entry.fd = -1;
                    --pending;
                }
            }
        }
        messages += clientCount;
    }
    state.counters["p50_us"] = percentile(latencies, 0.50);
    state.counters["p99_us"] = percentile(latencies, 0.99);
    state.counters["msgs_per_s"] = benchmark::Counter(double(messages), benchmark::Counter::kIsRate);
    state.SetLabel(state.range(0) == 0 ? "agent listener" : "bare Qt echo");
}

BENCHMARK(BM_PingRoundTrip)
    ->ArgNames({"server", "clients"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 50})
    ->Args({1, 50})
    ->UseRealTime()
    ->MinTime(2.0);

void BM_AppLaunchRoundTrip(benchmark::State &state)
{
    Client client(agentPort.load());
    // As for the pings: the connection's loop runs before the first press is timed.
    client.sendPing(0);
    client.waitReply();
    const std::vector<double> answers = launchFixture->timePresses(state, [&client](const QByteArray &frame) {
        client.sendText(std::string_view(frame.constData(), std::size_t(frame.size())));
        client.waitReply();
        return QByteArray::fromStdString(client.reply());
    });
    state.counters["p50_ms"] = percentile(answers, 0.50);
    state.counters["p90_ms"] = percentile(answers, 0.90);
    state.SetLabel("agent listener");
}
BENCHMARK(BM_AppLaunchRoundTrip)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

} // namespace

int main(int argc, char **argv)
{
    const bench::LaunchFixture launch;
    launchFixture = &launch;
    QCoreApplication app(argc, argv);
    Agent agent;
    ListenerService listener(agent.router, nullptr, 0, QHostAddress::LocalHost);
    // Every client shows the one paired token; the agent keeps only a few such connections.
    ConnectionLimits limits = listener.connectionLimits();
    limits.maxPairedConnections = 64;
    listener.setConnectionLimits(limits);
    listener.start();

    QWebSocketServer echo(QString(), QWebSocketServer::NonSecureMode);
    echo.setMaxPendingConnections(100);
    QObject::connect(&echo, &QWebSocketServer::newConnection, [&echo] {
        while (QWebSocket *socket = echo.nextPendingConnection()) {
            QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                             [socket](const QString &message) { socket->sendTextMessage(pongFor(message.toUtf8())); });
            QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    if (!echo.listen(QHostAddress::LocalHost, 0))
        return 1;
    echoPort = echo.serverPort();

    // The listener reports ready from the event loop; the benchmarks start once it has.
    std::thread runner;
    QTimer waitForListener;
    QObject::connect(&waitForListener, &QTimer::timeout, [&] {
        if (!listener.isRunning() || runner.joinable())
            return;
        agentPort = listener.listeningPort();
        runner = std::thread([&app, argc, argv]() mutable {
            benchmark::Initialize(&argc, argv);
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
            QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
        });
    });
    waitForListener.start(10);
    const int status = app.exec();
    if (runner.joinable())
        runner.join();
    const bool clean = launch.stopLaunchedCopies();
    return clean ? status : 1;
}
