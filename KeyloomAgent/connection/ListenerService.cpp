/*
 * Runs one listener at a time, advertises it under the computer's name and serves the phones that
 * connect. A new connection takes a handshake place, has its token checked once its request head
 * is read, moves to the paired or unpaired pool and is upgraded; a receive loop then hands its
 * messages to the router. Paired connections are also entered in two push maps, which the decks
 * broadcast walks. Coroutines hold the service and connections by QPointer, because either may be
 * destroyed while they are suspended.
 */
#include "KeyloomAgent/connection/ListenerService.h"

#include "KeyloomAgent/discovery/ComputerName.h"
#include "KeyloomAgent/trace/DebugTrace.h"

#include "protocol/WebSocketAuth.h"

#include <QCoreApplication>
#include <QTextBoundaryFinder>
#include <QTimer>

#include <utility>

namespace keyloom {

namespace {

void trace(const char *runId, const char *hypothesisId, const char *location, const char *message,
           const QMap<QString, QString> &data = {})
{
    DebugTrace::log(QString::fromLatin1(runId), QString::fromLatin1(hypothesisId), QString::fromLatin1(location),
                    QString::fromLatin1(message), data);
}

// Characters as a person counts them (grapheme clusters), not UTF-16 units.
qsizetype characterCount(const QString &text)
{
    // The finder starts at position 0 and returns -1 past the last boundary, which ends the loop.
    // The letter e followed by a combining accent is two UTF-16 units but counts as 1.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

QMap<QString, QString> errorData(const std::optional<ListenerError> &error)
{
    if (!error)
        return {};
    return {
        {QStringLiteral("localizedDescription"), error->description},
        {QStringLiteral("domain"), error->domain()},
        {QStringLiteral("code"), QString::number(error->code())},
    };
}

} // namespace

// m_slots is built from m_limits, so the class must declare m_limits first: members are
// initialized in declaration order.
ListenerService::ListenerService(MessageRouting &router, ServiceAdvertising *advertiser, int port,
                                 const QHostAddress &address, QObject *parent)
    : QObject(parent),
      m_router(router),
      m_advertiser(advertiser),
      m_port(port),
      m_address(address),
      m_slots(std::make_shared<ConnectionSlots>(m_limits))
{
    m_portConflictRetry.setSingleShot(true);
    m_portConflictRetry.setTimerType(Qt::PreciseTimer);
    m_portConflictRetry.setInterval(portConflictRetryDelay);
    connect(&m_portConflictRetry, &QTimer::timeout, this, &ListenerService::retryStartAfterPortConflict);
}

ListenerService::~ListenerService()
{
    // The listener is our child and is deleted only after this body, by the QObject destructor;
    // its signals must not reach a service whose fields are gone.
    if (m_listener)
        m_listener->disconnect(this);
    if (m_advertiser)
        m_advertiser->withdraw();
    // While our fields still exist: a connection going away updates pushConnections.
    qDeleteAll(findChildren<PhoneConnection *>(Qt::FindDirectChildrenOnly));
}

void ListenerService::setConnectionLimits(const ConnectionLimits &limits)
{
    // ConnectionSlots keeps its own copy of the limits, so both have to be set.
    m_limits = limits;
    m_slots->setLimits(limits);
}

quint16 ListenerService::listeningPort() const
{
    return m_listener ? m_listener->serverPort() : 0;
}

void ListenerService::start()
{
    // A pending retry must not fire on top of this start.
    m_portConflictRetry.stop();
    if (m_listener) {
        if (m_isRunning)
            throw ListenerServiceError::alreadyRunning();
        // A listener that exists without running has failed or is not ready yet; it is replaced
        // rather than treated as an error.
        discardListener();
    }
    // Tested before the cast to quint16, which would turn 65536 into 0.
    if (m_port < 0 || m_port > 65535)
        throw ListenerServiceError::invalidPort();

    trace("pre-fix", "A", "ListenerService.start:beforeNWListener", "Creating NWListener",
          {{QStringLiteral("port"), QString::number(m_port)},
           {QStringLiteral("bonjourType"), QString(KeyloomService::serviceType)}});
    auto *listener = new ListenerSocket(m_address, quint16(m_port), m_limits, m_slots, this);
    // The number ties a name lookup to the listener it was begun for; clearing the name holds back
    // publishing until the new lookup is done.
    const quint64 generation = ++m_listenerGeneration;
    m_serviceName.reset();

    // Updates of a listener that has been replaced or stopped are not heard: they would make the
    // current listener look stopped.
    connect(listener, &ListenerSocket::stateChanged, this, [this, listener](const ListenerState &state) {
        if (listener == m_listener)
            handleListenerState(state);
    });
    connect(listener, &ListenerSocket::newConnection, this, [this, listener](PhoneConnection *connection) {
        if (listener == m_listener) {
            handleNewConnection(connection);
        } else {
            // The connection becomes our child, so it is deleted with the service at the latest.
            connection->setParent(this);
            connection->cancel();
        }
    });
    listener->start();
    // Set after start() returns, so a state emitted synchronously inside that call does not pass
    // the handler's comparison above.
    m_listener = listener;
    m_isRunning = false;
    m_lastError.reset();

    // A QCoro task begins at once and runs on after its task object is gone, so the local may go
    // out of scope while the lookup is suspended.
    auto lookup = lookUpServiceName(generation);
}

void ListenerService::discardListener()
{
    ListenerSocket *listener = m_listener.data();
    if (!listener)
        return;
    listener->cancel(); // reports cancelled while it is still the current listener
    m_listener = nullptr;
    listener->disconnect(this);
    // A failed port reaches this from within the listener's own stateChanged signal, where
    // deleting the sender at once would pull it away under the emission.
    listener->deleteLater();
}

void ListenerService::stop()
{
    m_portConflictRetry.stop();
    discardListener();
    // Ends pushes to the phones connected now; the maps fill again as paired connections become
    // ready.
    m_pushConnections.clear();
    m_pushTokens.clear();
    m_isRunning = false;
    if (m_advertiser)
        m_advertiser->withdraw();
}

QCoro::Task<void> ListenerService::lookUpServiceName(quint64 generation)
{
    QPointer<ListenerService> self(this);
    const QString name = co_await ComputerName::userVisibleName();
    // The generation catches a restart during the lookup; stop() does not raise it, so the null
    // test on the listener catches that case.
    if (!self || generation != m_listenerGeneration || !m_listener)
        co_return;
    registerService(name);
    publishIfReady();
}

void ListenerService::registerService(const QString &name)
{
    trace("pre-fix", "D", "ListenerService.start:bonjourService", "Registering Bonjour service",
          {{QStringLiteral("serviceName"), name},
           {QStringLiteral("serviceNameLength"), QString::number(characterCount(name))}});
    m_serviceName = name;
}

// Called both when the name is known and when the listener is ready, in whichever order these
// happen; the later call publishes.
void ListenerService::publishIfReady()
{
    if (m_advertiser && m_serviceName && m_isRunning)
        m_advertiser->publish(*m_serviceName, listeningPort());
}

QString ListenerService::portInUseText() const
{
    // The placeholder is replaced after translation, so every translation has to keep "%lld"
    // literally.
    return QCoreApplication::translate("ListenerService",
                                       "Port %lld is already in use. Quit the other Keyloom Agent first.")
        .replace(QLatin1String("%lld"), QString::number(m_port));
}

void ListenerService::handleListenerState(const ListenerState &state)
{
    switch (state.kind) {
    case ListenerStateKind::ready:
        trace("pre-fix", "ALL", "ListenerService.handleListenerState:ready", "NWListener ready",
              {{QStringLiteral("port"), QString::number(listeningPort() ? listeningPort() : m_port)}});
        // Reaching ready gives the next port conflict its full number of retries again.
        m_portConflictRetries = 0;
        m_isRunning = true;
        m_lastError.reset();
        publishIfReady();
        break;
    case ListenerStateKind::waiting:
        trace("pre-fix", "B", "ListenerService.handleListenerState:waiting", "NWListener waiting",
              errorData(state.error));
        break;
    case ListenerStateKind::failed: {
        const ListenerError error = state.error.value_or(ListenerError{});
        QMap<QString, QString> data = errorData(error);
        data.insert(QStringLiteral("nwErrorCase"), error.caseDescription());
        data.insert(QStringLiteral("retryCount"), QString::number(m_portConflictRetries));
        trace("pre-fix", "A-D", "ListenerService.handleListenerState:failed", "NWListener failed", data);

        const bool addressInUse = error.isAddressInUse();
        m_lastError = addressInUse ? portInUseText() : error.description;
        m_isRunning = false;
        if (m_advertiser)
            m_advertiser->withdraw();
        // With a maximum of 3, counts 0, 1 and 2 each lead to another attempt and count 3 does
        // not. The listener is discarded first, because the retry does nothing while one exists.
        if (addressInUse && m_portConflictRetries <= maxPortConflictRetries - 1) {
            ++m_portConflictRetries;
            discardListener();
            m_portConflictRetry.start();
        }
        // Any other failed listener stays until the view model restarts it.
        break;
    }
    case ListenerStateKind::cancelled:
        trace("pre-fix", "C", "ListenerService.handleListenerState:cancelled", "NWListener cancelled");
        // m_lastError is left alone here: discarding a failed listener reports cancelled too, and
        // the failure text has to outlive that.
        m_isRunning = false;
        if (m_advertiser)
            m_advertiser->withdraw();
        break;
    case ListenerStateKind::setup:
        trace("pre-fix", "ALL", "ListenerService.handleListenerState:other", "NWListener state transition",
              {{QStringLiteral("state"), state.description()}});
        break;
    }
}

void ListenerService::retryStartAfterPortConflict()
{
    // A restart in between wins.
    if (m_listener || m_isRunning)
        return;
    trace("post-fix-v3", "A", "ListenerService.retryStartAfterPortConflict", "Retrying NWListener after port conflict",
          {{QStringLiteral("attempt"), QString::number(m_portConflictRetries)}});
    // This runs as a timer slot, and Qt does not support exceptions leaving a slot, so a failed
    // start ends up in m_lastError.
    try {
        start();
    } catch (const ListenerServiceError &error) {
        m_lastError = error.localizedDescription();
    } catch (const std::exception &error) {
        m_lastError = QString::fromUtf8(error.what());
    }
}

void ListenerService::handleNewConnection(PhoneConnection *connection)
{
    // As a direct child the connection is found and deleted by our destructor.
    connection->setParent(this);
    // The newcomer always gets in: a phone must not be kept out by handshakes that never finish.
    for (PhoneConnection *closed : m_slots->admitHandshake(connection, connection->peerAddress()))
        closed->cancel();
    connect(connection, &PhoneConnection::headRead, this, [this, connection] {
        auto admitting = admitConnection(QPointer<PhoneConnection>(connection));
    });
    connect(connection, &PhoneConnection::ready, this, [this, connection] { handleConnectionReady(connection); });
    // Started only after both signals are connected, so neither can be missed.
    connection->start();
}

QCoro::Task<void> ListenerService::admitConnection(QPointer<PhoneConnection> connection)
{
    QPointer<ListenerService> self(this);
    // take() empties the capture, so the token is kept on the connection for the later steps.
    const std::optional<QString> token = WebSocketAuth::token(connection->headerCapture().take());
    connection->setToken(token);
    bool paired = false;
    // Without a token the router is not asked, and the connection goes straight to the unpaired
    // pool.
    if (token && !token->isEmpty()) {
        try {
            QCoro::Task<bool> checking = m_router.isPairedToken(*token);
            paired = co_await checking;
        } catch (...) {
            // A check that fails counts as not paired; the connection may still join the unpaired
            // pool.
            paired = false;
        }
        // The handshake's deadline went on meanwhile.
        if (!self || !connection || connection->hasEnded())
            co_return;
    }
    // A plain pointer will do from here on, as the coroutine does not suspend again.
    PhoneConnection *admitted = connection.data();
    if (paired) {
        // The newest is the phone back after a network change; the oldest is most likely dead.
        for (PhoneConnection *replaced : m_slots->admitPaired(admitted)) {
            // Taken out of the push maps before closing, so a broadcast no longer picks it.
            removeConnection(replaced);
            replaced->close(QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("Replaced by a newer connection"));
        }
    } else if (m_slots->admitUnpaired(admitted)) {
        // It can only pair, and the user may still be typing the PIN.
        admitted->setIdleTimeout(m_limits.unpairedIdleTimeout);
    } else {
        // admitUnpaired() has already given up the handshake place, so a refused connection counts
        // in no pool.
        admitted->refuse("HTTP/1.1 503 Service Unavailable");
        co_return;
    }
    // The handshake is completed only now that the connection holds its final place, which
    // handleConnectionReady() looks up.
    admitted->upgrade();
}

void ListenerService::handleConnectionReady(PhoneConnection *connection)
{
    // Only the right to pushes is decided here, by the check the connection was admitted with; every
    // message is judged by the router again, and every push checks the token once more.
    if (m_slots->poolOf(connection) == ConnectionSlots::Pool::paired && connection->token()) {
        m_pushConnections.insert(connection, QPointer<PhoneConnection>(connection));
        m_pushTokens.insert(connection, *connection->token());
        // When destroyed is emitted the PhoneConnection part is already gone, so the pointer
        // serves only as a map key. Without this removal a later connection at the same address
        // could meet the old entries.
        connect(connection, &QObject::destroyed, this, [this, connection] { removeConnection(connection); });
    }
    auto serving = runReceiveLoop(QPointer<PhoneConnection>(connection), connection->token());
}

// Handles one message at a time: the next is not received until processMessage() has finished with
// the current one.
QCoro::Task<void> ListenerService::runReceiveLoop(QPointer<PhoneConnection> connection, std::optional<QString> token)
{
    QPointer<ListenerService> self(this);
    // The QPointer turns null when the connection is destroyed, but the push maps still need the
    // address as their key.
    const PhoneConnection *identity = connection.data();
    while (true) {
        std::optional<QByteArray> content = co_await PhoneConnection::Receive(connection.data());
        if (!self)
            co_return; // the connection went with the service
        // handleReceive: the end of the connection (peer close, error, our own limit) ends the loop.
        if (!content) {
            removeConnection(identity);
            if (connection)
                connection->cancel();
            co_return;
        }
        // A zero-byte message gets no reply; the next one is read.
        if (!content->isEmpty())
            co_await processMessage(std::move(*content), connection, token);
        if (!self)
            co_return;
    }
}

QCoro::Task<void> ListenerService::processMessage(QByteArray frame, QPointer<PhoneConnection> connection,
                                                  std::optional<QString> token)
{
    QPointer<ListenerService> self(this);
    // The router may call this late: once the service or the connection is gone it does nothing.
    // Text with an unpaired surrogate is dropped, since it has no valid UTF-8 form for a WebSocket
    // text message.
    MessageRouting::ReplySink send = [self, connection](const QString &text) {
        if (self && connection && text.isValidUtf16())
            connection->send(text);
    };
    try {
        QCoro::Task<void> routing = m_router.routeMessage(std::move(frame), std::move(token), std::move(send));
        co_await routing;
    } catch (...) {
        // the frame gets no further reply; the connection goes on
    }
}

// Both maps change together. Removing an absent key has no effect, so replacement, the end of the
// loop and destruction may each call this for the same connection.
void ListenerService::removeConnection(const PhoneConnection *connection)
{
    m_pushConnections.remove(connection);
    m_pushTokens.remove(connection);
}

// Returns how many connections were handed the text; 0 when the snapshot cannot be built or is
// absent.
QCoro::Task<int> ListenerService::broadcastDecksSnapshot()
{
    QPointer<ListenerService> self(this);
    int sent = 0;
    std::optional<QString> text;
    try {
        QCoro::Task<std::optional<QString>> building = m_router.decksSnapshotPushText();
        text = co_await building;
    } catch (...) {
        co_return sent;
    }
    if (!self || !text || !text->isValidUtf16())
        co_return sent;
    // Connections that came or went while the snapshot was built are taken as they are now.
    const PushConnections connections = m_pushConnections;
    // Walks a copy, because connections may be added or removed while a token check is awaited,
    // which would invalidate iterators into the live map.
    for (auto entry = connections.cbegin(); entry != connections.cend(); ++entry) {
        const PhoneConnection *key = entry.key();
        // The token is judged again: a phone unpaired (or replaced) since it connected gets no decks.
        const QString token = m_pushTokens.value(key);
        bool paired = false;
        try {
            QCoro::Task<bool> checking = m_router.isPairedToken(token);
            paired = co_await checking;
        } catch (...) {
            paired = false;
        }
        if (!self)
            co_return sent;
        if (!paired) {
            // Removes the entry only if it is still the one from the copy; a newer connection may
            // have been registered under the same address meanwhile.
            if (m_pushConnections.value(key) == entry.value())
                removeConnection(key);
            continue;
        }
        const QPointer<PhoneConnection> &connection = entry.value();
        // The connection may have ended or been replaced during the check, so it must be both
        // alive and still registered.
        if (connection && m_pushConnections.contains(key)) {
            connection->send(*text);
            ++sent;
        }
    }
    co_return sent;
}

} // namespace keyloom
