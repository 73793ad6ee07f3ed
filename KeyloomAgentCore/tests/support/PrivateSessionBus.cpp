/*
 * Starts a separate dbus-daemon on files written to a temporary directory, and redirects the
 * session bus address for a scope. The constructor writes the service files and the configuration,
 * launches the daemon and reads its address from stdout. The address is set last, so an earlier
 * return leaves it empty and isRunning() false.
 */
#include "KeyloomAgentCore/tests/support/PrivateSessionBus.h"

#include <QDir>
#include <QFile>

namespace keyloom::testing {

PrivateSessionBus::PrivateSessionBus(const QMap<QString, QString> &activatable)
{
    if (!m_dir.isValid())
        return;
    const QString services = m_dir.filePath(QStringLiteral("services"));
    QDir().mkpath(services);
    // One file per bus name, named after it; the daemon runs the Exec line when a message is sent
    // to a name nobody owns yet.
    for (auto it = activatable.constBegin(); it != activatable.constEnd(); ++it) {
        QFile service(services + QLatin1Char('/') + it.key() + QStringLiteral(".service"));
        if (!service.open(QIODevice::WriteOnly))
            return;
        service.write(QStringLiteral("[D-BUS Service]\nName=%1\nExec=%2\n").arg(it.key(), it.value()).toUtf8());
    }
    const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(QStringLiteral(
                   "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                   " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig>\n"
                   "  <type>session</type>\n"
                   "  <listen>unix:dir=%1</listen>\n"
                   "  <servicedir>%2</servicedir>\n"
                   "  <auth>EXTERNAL</auth>\n"
                   "  <policy context=\"default\">\n"
                   "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                   "    <allow eavesdrop=\"true\"/>\n"
                   "    <allow own=\"*\"/>\n"
                   "  </policy>\n"
                   "</busconfig>\n")
                   .arg(m_dir.path(), services)
                   .toUtf8());
    // Flushes the buffered text, as the daemon reads the file by its path.
    file.close();

    // With --nofork the daemon remains the process that QProcess started, so the destructor can
    // stop it.
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--nofork"), QStringLiteral("--nopidfile"), QStringLiteral("--config-file=") + config,
                    QStringLiteral("--print-address=1")});
    if (!m_daemon.waitForStarted(10000))
        return;
    QByteArray output;
    // The address may arrive in pieces, so reading goes on until its line is complete or nothing
    // more comes.
    while (!output.contains('\n') && m_daemon.waitForReadyRead(10000))
        output += m_daemon.readAllStandardOutput();
    m_address = QString::fromUtf8(output).trimmed();
}

PrivateSessionBus::~PrivateSessionBus()
{
    if (m_daemon.state() == QProcess::NotRunning)
        return;
    m_daemon.terminate();
    // A polite stop first, then a forced one; the second wait lets QProcess collect the ended
    // process before it is destroyed.
    if (!m_daemon.waitForFinished(5000)) {
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }
}

ScopedSessionBusAddress::ScopedSessionBusAddress(const QString &address)
{
    // A variable that is set but empty is saved as well, so the destructor can tell it from one
    // that was never set and must be removed.
    if (qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"))
        m_previous = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
}

ScopedSessionBusAddress::~ScopedSessionBusAddress()
{
    if (m_previous)
        qputenv("DBUS_SESSION_BUS_ADDRESS", *m_previous);
    else
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
}

} // namespace keyloom::testing
