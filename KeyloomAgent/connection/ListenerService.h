#pragma once

#include "KeyloomAgent/connection/ConnectionLimits.h"
#include "KeyloomAgent/connection/ConnectionSlots.h"
#include "KeyloomAgent/connection/ListenerServiceError.h"
#include "KeyloomAgent/connection/ListenerState.h"
#include "KeyloomAgent/connection/MessageRouting.h"
#include "KeyloomAgent/connection/PhoneConnection.h"
#include "KeyloomAgent/discovery/ServiceAdvertising.h"
#include "KeyloomAgent/connection/ListenerSocket.h"

#include "protocol/KeyloomService.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

namespace keyloom {

// The agent's network endpoint: listens for the phone's WebSocket connections, advertises the
// service, reads each connection's device token from its upgrade request and admits the connection by
// it (the paired phone's connections apart from all others), runs one receive loop per connection that
// hands every message to the router, and keeps the connections that get pushed deck snapshots.
// Restarts itself a few times when the port is taken. Confined to the main thread.
class ListenerService : public QObject {
    Q_OBJECT

public:
    static constexpr int maxPortConflictRetries = 8;
    static constexpr std::chrono::milliseconds portConflictRetryDelay{400};

    using PushConnections = QHash<const PhoneConnection *, QPointer<PhoneConnection>>;

    // The router and the advertiser (none: not advertised) must outlive the service. The port is
    // 9847 in the agent; 0 takes any free port (tests). Tests bind a loopback address.
    explicit ListenerService(MessageRouting &router, ServiceAdvertising *advertiser = nullptr,
                             int port = KeyloomService::port, const QHostAddress &address = QHostAddress::Any,
                             QObject *parent = nullptr);
    ~ListenerService() override;

    // Throws ListenerServiceError (alreadyRunning, invalidPort). The outcome arrives as a listener state.
    void start();
    // Stops listening and empties pushConnections; open connections stay and are still served.
    void stop();
    // Sends one fresh decks.snapshot to every push connection; never fails. Gives how many it was sent to.
    QCoro::Task<int> broadcastDecksSnapshot();

    // The current listener's state changes (a listener that is no longer current is not heard).
    void handleListenerState(const ListenerState &state);
    void retryStartAfterPortConflict();
    // Takes ownership of a connection that the current listener accepted, gives it a handshake place
    // (closing the handshake that gives way) and starts it.
    void handleNewConnection(PhoneConnection *connection);
    // Registers a connection admitted with the paired token for pushes and starts its loop.
    void handleConnectionReady(PhoneConnection *connection);
    // Routes one message and sends its replies on the connection; never fails.
    QCoro::Task<void> processMessage(QByteArray frame, QPointer<PhoneConnection> connection,
                                     std::optional<QString> token);
    void removeConnection(const PhoneConnection *connection);

    bool isRunning() const { return m_isRunning; }
    const std::optional<QString> &lastError() const { return m_lastError; }
    void setLastError(std::optional<QString> text) { m_lastError = std::move(text); }
    int portConflictRetries() const { return m_portConflictRetries; }
    void setPortConflictRetries(int count) { m_portConflictRetries = count; }
    // The router's Automation hint; cleared when the user dismisses it.
    std::optional<QString> shortcutCoachMessage() const { return m_router.shortcutCoachMessage(); }
    void clearShortcutCoachMessage() { m_router.clearShortcutCoachMessage(); }
    const PushConnections &pushConnections() const { return m_pushConnections; }

    // The port being listened on (the chosen one for port 0); 0 when not listening.
    quint16 listeningPort() const;
    // The name last registered for the current listener; none until the name lookup has answered.
    const std::optional<QString> &serviceName() const { return m_serviceName; }
    // Takes effect for listeners started afterwards.
    void setConnectionLimits(const ConnectionLimits &limits);
    const ConnectionLimits &connectionLimits() const { return m_limits; }
    // The places connections hold now, by pool.
    const ConnectionSlots &connectionSlots() const { return *m_slots; }

private:
    void discardListener();
    QCoro::Task<void> lookUpServiceName(quint64 generation);
    void registerService(const QString &name);
    void publishIfReady();
    // Reads the token from the upgrade head and decides the pool: the paired phone's, or the one of
    // connections without the paired token (refused with 503 when full).
    QCoro::Task<void> admitConnection(QPointer<PhoneConnection> connection);
    QCoro::Task<void> runReceiveLoop(QPointer<PhoneConnection> connection, std::optional<QString> token);
    QString portInUseText() const;

    MessageRouting &m_router;
    ServiceAdvertising *m_advertiser;
    int m_port;
    QHostAddress m_address;
    ConnectionLimits m_limits;
    std::shared_ptr<ConnectionSlots> m_slots;

    QPointer<ListenerSocket> m_listener;
    quint64 m_listenerGeneration = 0;
    std::optional<QString> m_serviceName;
    PushConnections m_pushConnections;
    QHash<const PhoneConnection *, QString> m_pushTokens; // the token each push connection opened with
    bool m_isRunning = false;
    std::optional<QString> m_lastError;
    int m_portConflictRetries = 0;
    QTimer m_portConflictRetry; // stopped by a stop or a start in between
};

} // namespace keyloom
