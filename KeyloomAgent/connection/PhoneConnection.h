#pragma once

#include "KeyloomAgent/connection/ConnectionLimits.h"
#include "KeyloomAgent/connection/ConnectionSlots.h"
#include "KeyloomAgent/connection/HandshakeHeaderCapture.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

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
// connection's loop has not taken yet. Main thread only. The object holds one of the service's
// connection slots until it is destroyed; it deletes itself when its handshake fails and after cancel().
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

    // Takes the accepted socket and the slot acquired for it.
    PhoneConnection(QTcpSocket *socket, const ConnectionLimits &limits, std::shared_ptr<ConnectionSlots> slots,
                    QObject *parent = nullptr);
    ~PhoneConnection() override;

    // Reads the upgrade request and hands the socket to Qt for the handshake; ends in ready() or failed().
    void start();
    bool isReady() const { return m_phase == Phase::ready; }
    bool hasEnded() const { return m_phase == Phase::ended; }
    HandshakeHeaderCapture &headerCapture() { return m_capture; }

    // One receive at a time (one loop per connection).
    Receive receive() { return Receive(this); }
    // Sends one text message; nothing once the connection has ended.
    void send(const QString &text);
    // Ends the connection: aborts it, or lets a close already under way finish for a short while,
    // then deletes the object.
    void cancel();

    qsizetype queuedMessageCount() const { return qsizetype(m_queue.size()); }

Q_SIGNALS:
    void ready();
    // The handshake did not complete (bad request, time-out, peer gone); the object is deleted afterwards.
    void failed();

private:
    enum class Phase { accepted, readingHead, upgrading, ready, ended };

    void readHead();
    void upgrade(qsizetype headLength);
    void takeUpgradedSocket();
    void refuse(const QByteArray &statusLine);
    void failHandshake();
    void enqueue(QByteArray message);
    void end();
    void wakeWaiter();
    bool hasReceivable() const;
    std::optional<QByteArray> takeMessage();

    ConnectionLimits m_limits;
    std::shared_ptr<ConnectionSlots> m_slots;
    QPointer<QTcpSocket> m_socket;
    QPointer<QWebSocketServer> m_upgrader;
    QPointer<QWebSocket> m_webSocket;
    QTimer m_handshakeTimer;
    QDeadlineTimer m_handshakeDeadline;
    HandshakeHeaderCapture m_capture;
    Phase m_phase = Phase::accepted;
    std::deque<QByteArray> m_queue;
    std::coroutine_handle<> m_waiter;
    bool m_cancelled = false;
};

} // namespace keyloom
