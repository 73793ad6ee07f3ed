#include "KeyloomAgent/discovery/AvahiServicePublisher.h"

#include "KeyloomAgent/discovery/QtAvahiPoll.h"

#include "protocol/KeyloomService.h"

#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>

#include <memory>
#include <optional>

namespace keyloom {

namespace {

// How long to wait before making a new client when there is no system bus to reach.
constexpr std::chrono::milliseconds clientRetryDelay{5000};
// A DNS label: a service name longer than this is refused.
constexpr qsizetype maxServiceNameBytes = 63;
// Collisions resolved in one go before giving up until the next publish.
constexpr int maxNameAttempts = 32;

QByteArray serviceNameBytes(const QString &name)
{
    QByteArray bytes = name.toUtf8();
    if (bytes.size() <= maxServiceNameBytes)
        return bytes;
    qsizetype cut = maxServiceNameBytes;
    while (cut > 0 && (uchar(bytes.at(cut)) & 0xC0) == 0x80) // not inside a UTF-8 sequence
        --cut;
    return bytes.left(cut);
}

} // namespace

// Lives on the publisher's thread; every Avahi object is made, used and freed there.
class AvahiPublisherWorker : public QObject {
    Q_OBJECT

public:
    AvahiPublisherWorker() = default;
    ~AvahiPublisherWorker() override { freeClient(); }

    void publish(const QString &name, quint16 port)
    {
        const QByteArray wanted = serviceNameBytes(name);
        if (m_wanted && *m_wanted == wanted && m_port == port)
            return;
        m_wanted = wanted;
        m_current = wanted;
        m_port = port;
        if (m_group)
            avahi_entry_group_reset(m_group);
        if (!ensureClient())
            return;
        if (avahi_client_get_state(m_client) == AVAHI_CLIENT_S_RUNNING)
            registerService(m_client);
    }

    void withdraw()
    {
        m_wanted.reset();
        if (m_group)
            avahi_entry_group_reset(m_group);
    }

private:
    static void onClientState(AvahiClient *client, AvahiClientState state, void *userdata)
    {
        static_cast<AvahiPublisherWorker *>(userdata)->clientStateChanged(client, state);
    }

    static void onGroupState(AvahiEntryGroup *group, AvahiEntryGroupState state, void *userdata)
    {
        static_cast<AvahiPublisherWorker *>(userdata)->groupStateChanged(group, state);
    }

    bool ensureClient()
    {
        if (m_client)
            return true;
        int error = 0;
        // NO_FAIL: without a daemon the client waits in CONNECTING and registers once one appears.
        // The callback may run before avahi_client_new returns, hence the client argument there.
        m_client = avahi_client_new(m_poll.poll(), AVAHI_CLIENT_NO_FAIL, onClientState, this, &error);
        if (!m_client && !m_retryPending) {
            // No system bus at all: NO_FAIL does not cover that; try again later.
            m_retryPending = true;
            QTimer::singleShot(clientRetryDelay, this, [this] {
                m_retryPending = false;
                if (m_wanted && ensureClient() && avahi_client_get_state(m_client) == AVAHI_CLIENT_S_RUNNING)
                    registerService(m_client);
            });
        }
        return m_client != nullptr;
    }

    void freeClient()
    {
        if (m_client)
            avahi_client_free(m_client); // frees the entry group too
        m_client = nullptr;
        m_group = nullptr;
    }

    void clientStateChanged(AvahiClient *client, AvahiClientState state)
    {
        switch (state) {
        case AVAHI_CLIENT_S_RUNNING:
            registerService(client);
            break;
        case AVAHI_CLIENT_S_COLLISION:
        case AVAHI_CLIENT_S_REGISTERING:
            // The host name is being (re)established: records go back in once the server runs.
            if (m_group)
                avahi_entry_group_reset(m_group);
            break;
        case AVAHI_CLIENT_FAILURE:
            // The daemon went away (or the bus did). Not from inside the client's own callback: a
            // fresh client with NO_FAIL waits for the daemon to come back.
            QTimer::singleShot(0, this, [this] {
                freeClient();
                if (m_wanted)
                    ensureClient();
            });
            break;
        case AVAHI_CLIENT_CONNECTING:
            break;
        }
    }

    void groupStateChanged(AvahiEntryGroup *group, AvahiEntryGroupState state)
    {
        switch (state) {
        case AVAHI_ENTRY_GROUP_COLLISION:
            // Another host has the name on the network.
            takeAlternativeName();
            avahi_entry_group_reset(group);
            registerService(avahi_entry_group_get_client(group));
            break;
        case AVAHI_ENTRY_GROUP_ESTABLISHED:
        case AVAHI_ENTRY_GROUP_FAILURE:
        case AVAHI_ENTRY_GROUP_UNCOMMITED:
        case AVAHI_ENTRY_GROUP_REGISTERING:
            break;
        }
    }

    void takeAlternativeName()
    {
        char *alternative = avahi_alternative_service_name(m_current.constData());
        if (alternative) {
            m_current = QByteArray(alternative);
            avahi_free(alternative);
        }
    }

    void registerService(AvahiClient *client)
    {
        if (!m_wanted || !client)
            return;
        if (!m_group) {
            m_group = avahi_entry_group_new(client, onGroupState, this);
            if (!m_group)
                return;
        }
        if (!avahi_entry_group_is_empty(m_group))
            return;
        const QByteArray type = QByteArray(KeyloomService::serviceType.data(), KeyloomService::serviceType.size());
        for (int attempt = 0; attempt < maxNameAttempts; ++attempt) {
            // No TXT record: the list ends at once. The default domain is "local.".
            const int result = avahi_entry_group_add_service(m_group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                                             AvahiPublishFlags(0), m_current.constData(),
                                                             type.constData(), nullptr, nullptr, m_port, nullptr);
            if (result == AVAHI_ERR_COLLISION) {
                // A local service has the name already.
                takeAlternativeName();
                avahi_entry_group_reset(m_group);
                continue;
            }
            if (result < 0 || avahi_entry_group_commit(m_group) < 0)
                avahi_entry_group_reset(m_group);
            return;
        }
    }

    QtAvahiPoll m_poll;
    AvahiClient *m_client = nullptr;
    AvahiEntryGroup *m_group = nullptr;
    std::optional<QByteArray> m_wanted;
    QByteArray m_current;
    quint16 m_port = 0;
    bool m_retryPending = false;
};

AvahiServicePublisher::AvahiServicePublisher(QObject *parent)
    : QObject(parent), m_thread(new QThread), m_worker(new AvahiPublisherWorker)
{
    m_thread->setObjectName(QStringLiteral("io.keyloom.Agent.avahi"));
    m_worker->moveToThread(m_thread);
    // Runs on the worker's thread as it ends: the Avahi client is freed where it was made.
    connect(m_thread, &QThread::finished, m_thread, [worker = m_worker] { delete worker; }, Qt::DirectConnection);
    m_thread->start();
}

AvahiServicePublisher::~AvahiServicePublisher()
{
    QMetaObject::invokeMethod(m_worker, [worker = m_worker] { worker->withdraw(); });
    m_thread->quit();
    // A daemon that does not answer must not hold up the quit for long; the thread then ends on its own.
    if (m_thread->wait(QDeadlineTimer(3000)))
        delete m_thread;
    else
        connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater);
}

void AvahiServicePublisher::publish(const QString &name, quint16 port)
{
    QMetaObject::invokeMethod(m_worker, [worker = m_worker, name, port] { worker->publish(name, port); });
}

void AvahiServicePublisher::withdraw()
{
    QMetaObject::invokeMethod(m_worker, [worker = m_worker] { worker->withdraw(); });
}

} // namespace keyloom

#include "AvahiServicePublisher.moc"
