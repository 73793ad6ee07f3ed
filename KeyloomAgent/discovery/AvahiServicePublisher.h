#pragma once

#include "KeyloomAgent/discovery/ServiceAdvertising.h"

#include <QObject>

class QThread;

namespace keyloom {

class AvahiPublisherWorker;

// Advertises the listener as "_keyloom._tcp" in "local." through the Avahi daemon, with no TXT
// record. The client waits for a daemon that is not there yet (and comes back after a daemon
// restart); a name taken by another host is replaced by Avahi's alternative ("Name #2").
// Every Avahi call is a blocking D-Bus round trip, so the client lives on a thread of its own with a
// Qt event loop; publish() and withdraw() only post to it and return at once.
class AvahiServicePublisher : public QObject, public ServiceAdvertising {
    Q_OBJECT

public:
    explicit AvahiServicePublisher(QObject *parent = nullptr);
    ~AvahiServicePublisher() override;

    void publish(const QString &name, quint16 port) override;
    void withdraw() override;

private:
    QThread *m_thread;
    AvahiPublisherWorker *m_worker;
};

} // namespace keyloom
