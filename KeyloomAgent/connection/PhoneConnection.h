#pragma once

#include "KeyloomAgent/connection/ConnectionLimits.h"
#include "KeyloomAgent/connection/ConnectionSlots.h"
#include "KeyloomAgent/connection/HandshakeHeaderCapture.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWebSocketProtocol>

#include <chrono>
#include <coroutine>
#include <deque>
#include <memory>
#include <optional>

class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

namespace keyloom {

// One phone's connection: the accepted TCP socket, its upgrade request read by us before Qt
// performs the WebSocket handshake, then the WebSocket and the messages it received that the
// connection's loop has not taken yet. Main thread only. The object holds a place in the service's
// connection slots (taken by the service) until it is destroyed, or until its handshake fails; it
// deletes itself when its handshake fails and after cancel().
//
// Once ready, the peer is pinged every ping interval and dropped when no pong comes in time, and
// dropped when what waits to be sent to it passes the cap (it does not read).
class PhoneConnection : public QObject {
    Q_OBJECT

public:
    // Awaits the next complete message: its bytes (empty for a zero-byte message), or none once the
    // connection has ended and every message received before the end has been taken.
    class Receive {
    public:
        explicit Receive(PhoneConnection *connection) : m_connection(connection) {}
        bool await_ready() const noexcept;
        void await_suspend(std::coroutine_handle<> waiter) noexcept;
        std::optional<QByteArray> await_resume();

    private:
        QPointer<PhoneConnection> m_connection;
    };

    // Takes the accepted socket; the place it holds is given up to `slots`.
    PhoneConnection(QTcpSocket *socket, const ConnectionLimits &limits, std::shared_ptr<ConnectionSlots> slots,
                    QObject *parent = nullptr);
    ~PhoneConnection() override;

    // Reads the upgrade request's head; ends in headRead() or failed().
    void start();
    // After headRead(): hands the socket to Qt for the handshake; ends in ready() or failed().
    void upgrade();
    // Answers the upgrade request with this status and closes; failed() follows.
    void refuse(const QByteArray &statusLine);
    // Closes the connection once no message has come for this long; from ready on.
    void setIdleTimeout(std::chrono::milliseconds timeout);

    bool isReady() const { return m_phase == Phase::ready; }
    bool hasEnded() const { return m_phase == Phase::ended; }
    const QHostAddress &peerAddress() const { return m_peerAddress; }
    HandshakeHeaderCapture &headerCapture() { return m_capture; }
    // The token its upgrade request carried (none: no token header), as the service read it.
    const std::optional<QString> &token() const { return m_token; }
    void setToken(std::optional<QString> token) { m_token = std::move(token); }

    // One receive at a time (one loop per connection).
    Receive receive() { return Receive(this); }
    // Sends one text message; nothing once the connection has ended.
    void send(const QString &text);
    // Ends the connection: aborts it, or lets a close already under way finish for a short while,
    // then deletes the object.
    void cancel();
    // Sends a close frame when the WebSocket is open, then ends the connection as cancel() does.
    void close(QWebSocketProtocol::CloseCode code, const QString &reason);

    qsizetype queuedMessageCount() const { return qsizetype(m_queue.size()); }

Q_SIGNALS:
    // The upgrade request's head is read and its headers are in the capture.
    void headRead();
    void ready();
    // The handshake did not complete (bad request, time-out, refused, peer gone); the object is deleted afterwards.
    void failed();

private:
    enum class Phase { accepted, readingHead, judging, upgrading, ready, ended };

    void readHead();
    void takeUpgradedSocket();
    void failHandshake();
    void enqueue(QByteArray message);
    void end();
    void wakeWaiter();
    bool hasReceivable() const;
    std::optional<QByteArray> takeMessage();
    void pingPeer();
    void checkUnsent();
    void drop();

    ConnectionLimits m_limits;
    std::shared_ptr<ConnectionSlots> m_slots;
    QPointer<QTcpSocket> m_socket;
    QHostAddress m_peerAddress;
    QPointer<QWebSocketServer> m_upgrader;
    QPointer<QWebSocket> m_webSocket;
    QTimer m_handshakeTimer;
    QDeadlineTimer m_handshakeDeadline;
    QTimer m_pingTimer;
    QTimer m_pongTimer;
    QTimer m_idleTimer;
    std::optional<std::chrono::milliseconds> m_idleTimeout;
    HandshakeHeaderCapture m_capture;
    std::optional<QString> m_token;
    Phase m_phase = Phase::accepted;
    std::deque<QByteArray> m_queue;
    std::coroutine_handle<> m_waiter;
    bool m_cancelled = false;
    bool m_dropping = false;
};

} // namespace keyloom
