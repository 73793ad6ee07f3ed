#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace keyloom::uitest {

// A dbus-daemon of the test's own, that activates no service; stopped with the object.
class PrivateSessionBus {
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus &) = delete;
    PrivateSessionBus &operator=(const PrivateSessionBus &) = delete;

    QString address() const { return m_address; }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
};

} // namespace keyloom::uitest
