#pragma once

#include <QByteArray>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <optional>

namespace keyloom::testing {

// A dbus-daemon of the test's own, stopped with the object. The only services it can start are the
// given ones (bus name to the command line it runs).
class PrivateSessionBus {
public:
    explicit PrivateSessionBus(const QMap<QString, QString> &activatable = {});
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus &) = delete;
    PrivateSessionBus &operator=(const PrivateSessionBus &) = delete;

    bool isRunning() const { return !m_address.isEmpty(); }
    QString address() const { return m_address; }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
};

// Sets DBUS_SESSION_BUS_ADDRESS for the scope, then puts the old value back.
class ScopedSessionBusAddress {
public:
    explicit ScopedSessionBusAddress(const QString &address);
    ~ScopedSessionBusAddress();
    ScopedSessionBusAddress(const ScopedSessionBusAddress &) = delete;
    ScopedSessionBusAddress &operator=(const ScopedSessionBusAddress &) = delete;

private:
    std::optional<QByteArray> m_previous;
};

} // namespace keyloom::testing
