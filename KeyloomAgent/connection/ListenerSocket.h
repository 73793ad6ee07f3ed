#pragma once

#include "KeyloomAgent/connection/ConnectionLimits.h"
#include "KeyloomAgent/connection/ConnectionSlots.h"
#include "KeyloomAgent/connection/ListenerState.h"

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>

#include <memory>

namespace keyloom {

class PhoneConnection;

// The listener: a TCP server on one port whose accepted sockets become phone connections.
// It reports its states like a network listener does (ready, failed with an error, cancelled).
// Main thread only. Connections outlive it: cancelling the listener leaves them open.
class ListenerSocket : public QObject {
    Q_OBJECT

public:
    // Accepted connections give their places up to `slots` when they end.
    ListenerSocket(const QHostAddress &address, quint16 port, const ConnectionLimits &limits,
                   std::shared_ptr<ConnectionSlots> slots, QObject *parent = nullptr);

    // Binds and listens from the event loop, then reports ready or failed.
    void start();
    // Stops accepting and reports cancelled before it returns. Nothing is reported after it.
    void cancel();

    // The bound port (the one chosen when asked for port 0); 0 when not listening.
    quint16 serverPort() const;

Q_SIGNALS:
    void stateChanged(const keyloom::ListenerState &state);
    // A new, unparented, not yet started connection; the receiver owns it.
    void newConnection(keyloom::PhoneConnection *connection);

private:
    void listenNow();
    void acceptPending();

    QHostAddress m_address;
    quint16 m_port;
    ConnectionLimits m_limits;
    std::shared_ptr<ConnectionSlots> m_slots;
    QTcpServer m_server;
    bool m_acceptScheduled = false;
    bool m_started = false;
    bool m_cancelled = false;
};

} // namespace keyloom
