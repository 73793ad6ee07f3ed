#include "KeyloomAgent/connection/PhoneConnection.h"

#include "KeyloomAgent/connection/SocketClosing.h"
#include "KeyloomAgent/connection/UpgradeRequest.h"

#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>

#include <utility>

namespace keyloom {

namespace {

// How long a close that we or Qt started may take before the socket is aborted.
constexpr std::chrono::milliseconds closeGrace{2000};

} // namespace

bool PhoneConnection::Receive::await_ready() const noexcept
{
    return !m_connection || m_connection->hasReceivable();
}

void PhoneConnection::Receive::await_suspend(std::coroutine_handle<> waiter) noexcept
{
    m_connection->m_waiter = waiter;
}

std::optional<QByteArray> PhoneConnection::Receive::await_resume()
{
    if (!m_connection)
        return std::nullopt;
    return m_connection->takeMessage();
}

PhoneConnection::PhoneConnection(QTcpSocket *socket, const ConnectionLimits &limits,
                                 std::shared_ptr<ConnectionSlots> slots, QObject *parent)
    : QObject(parent), m_limits(limits), m_slots(std::move(slots)), m_socket(socket),
      m_peerAddress(socket->peerAddress())
{
    socket->setParent(this);
    m_handshakeTimer.setSingleShot(true);
    connect(&m_handshakeTimer, &QTimer::timeout, this, &PhoneConnection::failHandshake);
    m_pingTimer.setInterval(m_limits.pingInterval);
    connect(&m_pingTimer, &QTimer::timeout, this, &PhoneConnection::pingPeer);
    m_pongTimer.setSingleShot(true);
    m_pongTimer.setInterval(m_limits.pongTimeout);
    connect(&m_pongTimer, &QTimer::timeout, this, &PhoneConnection::drop);
    m_idleTimer.setSingleShot(true);
    connect(&m_idleTimer, &QTimer::timeout, this,
            [this] { close(QWebSocketProtocol::CloseCodeNormal, QStringLiteral("Idle")); });
}

PhoneConnection::~PhoneConnection()
{
    // A loop still waiting must see the end; it resumes later, from the event loop, and finds us gone.
    if (auto waiter = std::exchange(m_waiter, nullptr))
        QTimer::singleShot(0, [waiter] { waiter.resume(); });
    if (m_webSocket) {
        m_webSocket->disconnect(this);
        m_webSocket->abort();
        delete m_webSocket.data();
    }
    delete m_upgrader.data();
    if (m_socket) {
        m_socket->disconnect(this);
        delete m_socket.data();
    }
    if (m_slots)
        m_slots->release(this);
}

void PhoneConnection::start()
{
    if (m_phase != Phase::accepted || !m_socket)
        return;
    m_phase = Phase::readingHead;
    m_handshakeDeadline = QDeadlineTimer(m_limits.handshakeTimeout);
    m_handshakeTimer.start(m_limits.handshakeTimeout);
    // Qt stops reading once the head cap is buffered, so a peer cannot make us hold more before the handshake.
    m_socket->setReadBufferSize(m_limits.maxUpgradeRequestSize);
    connect(m_socket, &QTcpSocket::readyRead, this, &PhoneConnection::readHead);
    connect(m_socket, &QTcpSocket::disconnected, this, &PhoneConnection::failHandshake);
    connect(m_socket, &QObject::destroyed, this, &PhoneConnection::failHandshake);
    if (m_socket->bytesAvailable() > 0 || m_socket->state() != QAbstractSocket::ConnectedState)
        QTimer::singleShot(0, this, [this] {
            if (m_socket && m_socket->state() != QAbstractSocket::ConnectedState)
                failHandshake();
            else
                readHead();
        });
}

void PhoneConnection::readHead()
{
    if (m_phase != Phase::readingHead || !m_socket)
        return;
    const QByteArray peeked = m_socket->peek(m_limits.maxUpgradeRequestSize);
    if (const auto length = UpgradeRequest::headLength(peeked)) {
        m_capture.record(UpgradeRequest::headers(peeked.first(*length)));
        // Nothing more is read until the service has judged the token.
        m_phase = Phase::judging;
        disconnect(m_socket, &QTcpSocket::readyRead, this, &PhoneConnection::readHead);
        Q_EMIT headRead();
        return;
    }
    if (peeked.size() >= m_limits.maxUpgradeRequestSize)
        refuse("HTTP/1.1 431 Request Header Fields Too Large");
}

void PhoneConnection::upgrade()
{
    if (m_phase != Phase::judging || !m_socket)
        return;
    m_phase = Phase::upgrading;
    m_socket->disconnect(this);
    connect(m_socket, &QTcpSocket::disconnected, this, &PhoneConnection::failHandshake);
    connect(m_socket, &QObject::destroyed, this, &PhoneConnection::failHandshake);
    m_socket->setReadBufferSize(0);

    // A server of our own per connection: the socket that it upgrades can only be ours.
    m_upgrader = new QWebSocketServer(QString(), QWebSocketServer::NonSecureMode, this);
    m_upgrader->setHandshakeTimeout(std::max<qint64>(1, m_handshakeDeadline.remainingTime()));
    connect(m_upgrader, &QWebSocketServer::newConnection, this, &PhoneConnection::takeUpgradedSocket);
    m_upgrader->handleConnection(m_socket);
}

void PhoneConnection::takeUpgradedSocket()
{
    QWebSocket *webSocket = m_upgrader ? m_upgrader->nextPendingConnection() : nullptr;
    if (!webSocket || m_phase != Phase::upgrading)
        return;
    m_handshakeTimer.stop();
    webSocket->setParent(this);
    m_webSocket = webSocket;
    webSocket->setMaxAllowedIncomingMessageSize(quint64(m_limits.maxMessageSize));
    webSocket->setMaxAllowedIncomingFrameSize(quint64(m_limits.maxMessageSize));
    connect(webSocket, &QWebSocket::textMessageReceived, this,
            [this](const QString &message) { enqueue(message.toUtf8()); });
    connect(webSocket, &QWebSocket::binaryMessageReceived, this, &PhoneConnection::enqueue);
    connect(webSocket, &QWebSocket::disconnected, this, &PhoneConnection::end);
    connect(webSocket, &QWebSocket::pong, &m_pongTimer, &QTimer::stop);
    if (m_socket) {
        m_socket->disconnect(this);
        // After Qt has read the peer's frames: its automatic pongs are sent bytes too.
        connect(m_socket, &QIODevice::readyRead, this, &PhoneConnection::checkUnsent);
    }
    // Its job is done; it would otherwise delete the socket under the WebSocket when the peer leaves.
    m_upgrader->deleteLater();
    m_phase = Phase::ready;
    m_pingTimer.start();
    if (m_idleTimeout)
        m_idleTimer.start(*m_idleTimeout);
    Q_EMIT ready();
}

void PhoneConnection::setIdleTimeout(std::chrono::milliseconds timeout)
{
    m_idleTimeout = timeout;
    if (m_phase == Phase::ready)
        m_idleTimer.start(timeout);
}

void PhoneConnection::refuse(const QByteArray &statusLine)
{
    if (m_phase == Phase::ready || m_phase == Phase::ended)
        return;
    if (QTcpSocket *socket = m_socket.data()) {
        m_socket = nullptr;
        closeWithResponse(socket, statusLine, m_limits.refusalGrace, m_limits.maxLingeringRefusals);
    }
    failHandshake();
}

void PhoneConnection::failHandshake()
{
    if (m_phase == Phase::ready || m_phase == Phase::ended)
        return;
    m_phase = Phase::ended;
    m_handshakeTimer.stop();
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
    // The socket is closed or handed over: the place is free now, not when the object goes.
    if (m_slots)
        m_slots->release(this);
    Q_EMIT failed();
    deleteLater();
}

void PhoneConnection::enqueue(QByteArray message)
{
    if (m_phase != Phase::ready)
        return;
    if (qsizetype(m_queue.size()) >= m_limits.maxQueuedMessages) {
        m_queue.clear();
        m_webSocket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("Too many messages waiting"));
        end();
        return;
    }
    if (m_idleTimeout)
        m_idleTimer.start(*m_idleTimeout);
    m_queue.push_back(std::move(message));
    wakeWaiter();
}

void PhoneConnection::end()
{
    if (m_phase != Phase::ready)
        return;
    m_phase = Phase::ended;
    m_pingTimer.stop();
    m_pongTimer.stop();
    m_idleTimer.stop();
    wakeWaiter();
}

void PhoneConnection::wakeWaiter()
{
    // Resumed at once, from inside Qt's message or disconnect signal, as a Qt handler that answers
    // there would be: a posted resume costs a whole event-loop pass per message. The loop only
    // routes, sends and defers deletion, all of which Qt allows from these signals.
    if (auto waiter = std::exchange(m_waiter, nullptr))
        waiter.resume();
}

bool PhoneConnection::hasReceivable() const
{
    return !m_queue.empty() || m_phase == Phase::ended;
}

std::optional<QByteArray> PhoneConnection::takeMessage()
{
    if (m_queue.empty())
        return std::nullopt;
    QByteArray message = std::move(m_queue.front());
    m_queue.pop_front();
    return message;
}

void PhoneConnection::send(const QString &text)
{
    if (m_phase == Phase::ready && m_webSocket && !m_dropping) {
        m_webSocket->sendTextMessage(text);
        checkUnsent();
    }
}

void PhoneConnection::pingPeer()
{
    // A ping still unanswered keeps its own deadline.
    if (m_phase != Phase::ready || !m_webSocket || m_pongTimer.isActive())
        return;
    m_webSocket->ping();
    m_pongTimer.start();
    checkUnsent();
}

void PhoneConnection::checkUnsent()
{
    if (m_dropping || m_phase != Phase::ready || !m_webSocket
        || m_webSocket->bytesToWrite() <= m_limits.maxUnsentBytes)
        return;
    // Nothing more is queued for it; it goes from the event loop, outside Qt's own signal.
    m_dropping = true;
    QTimer::singleShot(0, this, &PhoneConnection::drop);
}

void PhoneConnection::drop()
{
    if (m_phase != Phase::ready)
        return;
    // What it has not read will never reach it, nor would a close frame.
    m_queue.clear();
    if (m_webSocket)
        m_webSocket->abort();
    end();
}

void PhoneConnection::cancel()
{
    if (m_cancelled)
        return;
    m_cancelled = true;
    m_queue.clear();
    if (m_phase != Phase::ready && m_phase != Phase::ended) {
        failHandshake();
        return;
    }
    m_phase = Phase::ended;
    m_pingTimer.stop();
    m_pongTimer.stop();
    m_idleTimer.stop();
    if (m_webSocket && m_webSocket->state() == QAbstractSocket::ClosingState) {
        connect(m_webSocket, &QWebSocket::disconnected, this, &QObject::deleteLater);
        QTimer::singleShot(closeGrace, this, [this] {
            if (m_webSocket)
                m_webSocket->abort();
            deleteLater();
        });
        return;
    }
    if (m_webSocket)
        m_webSocket->abort();
    deleteLater();
}

void PhoneConnection::close(QWebSocketProtocol::CloseCode code, const QString &reason)
{
    if (m_phase == Phase::ready && m_webSocket)
        m_webSocket->close(code, reason);
    const bool wasReady = m_phase == Phase::ready;
    cancel();
    // The loop waiting on it learns of the end now, not when the close has finished.
    if (wasReady)
        wakeWaiter();
}

} // namespace keyloom
