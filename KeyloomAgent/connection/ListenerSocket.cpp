#include "KeyloomAgent/connection/ListenerSocket.h"

#include "KeyloomAgent/connection/PhoneConnection.h"
#include "KeyloomAgent/connection/SocketClosing.h"

#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace keyloom {

namespace {

constexpr int listenBacklog = 1024;

} // namespace

ListenerSocket::ListenerSocket(const QHostAddress &address, quint16 port, const ConnectionLimits &limits,
                               std::shared_ptr<ConnectionSlots> slots, QObject *parent)
    : QObject(parent), m_address(address), m_port(port), m_limits(limits), m_slots(std::move(slots))
{
    // A few connections per pass of the event loop, fewer than the handshake budget: under a flood of
    // connects, a handshake whose head has arrived is read before enough newcomers come to push it out.
    m_server.setMaxPendingConnections(std::max(1, limits.maxHandshakes / 2));
    // Connects waiting to be accepted cost no descriptor; when the queue is full the kernel drops a
    // phone's SYN, and the phone tries again only a second later.
    m_server.setListenBacklogSize(listenBacklog);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        if (!std::exchange(m_acceptScheduled, true))
            QTimer::singleShot(0, this, &ListenerSocket::acceptPending);
    });
}

void ListenerSocket::start()
{
    if (m_started || m_cancelled)
        return;
    m_started = true;
    QTimer::singleShot(0, this, &ListenerSocket::listenNow);
}

void ListenerSocket::listenNow()
{
    if (m_cancelled)
        return;
    // QTcpServer sets SO_REUSEADDR (a restart can bind past TIME_WAIT), never SO_REUSEPORT: a second
    // agent on the port fails with EADDRINUSE instead of sharing it.
    if (m_server.listen(m_address, m_port))
        Q_EMIT stateChanged(ListenerState::ready());
    else
        Q_EMIT stateChanged(
            ListenerState::failed(ListenerError::fromSocketError(m_server.serverError(), m_server.errorString())));
}

void ListenerSocket::cancel()
{
    if (m_cancelled)
        return;
    m_cancelled = true;
    m_server.close();
    Q_EMIT stateChanged(ListenerState::cancelled());
}

quint16 ListenerSocket::serverPort() const
{
    return m_server.isListening() ? m_server.serverPort() : 0;
}

void ListenerSocket::acceptPending()
{
    m_acceptScheduled = false;
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        if (m_cancelled) {
            closeWithResponse(socket, "HTTP/1.1 503 Service Unavailable", m_limits.refusalGrace,
                              m_limits.maxLingeringRefusals);
            continue;
        }
        Q_EMIT newConnection(new PhoneConnection(socket, m_limits, m_slots));
    }
}

} // namespace keyloom
