/*
 * Writes a bus configuration into a temporary folder, starts dbus-daemon on it and reads the
 * address the daemon prints. The constructor blocks until then; if it returns early, the address
 * stays empty, which callers can test.
 */
#include "PrivateSessionBus.h"

#include <QFile>

namespace keyloom::uitest {

PrivateSessionBus::PrivateSessionBus()
{
    const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!m_dir.isValid() || !file.open(QIODevice::WriteOnly))
        return;
    file.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                              "<busconfig>\n"
                              "  <type>session</type>\n"
                              "  <listen>unix:dir=%1</listen>\n"
                              "  <auth>EXTERNAL</auth>\n"
                              "  <policy context=\"default\">\n"
                              "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                              "    <allow eavesdrop=\"true\"/>\n"
                              "    <allow own=\"*\"/>\n"
                              "  </policy>\n"
                              "</busconfig>\n")
                   .arg(m_dir.path())
                   .toUtf8());
    // Closing flushes the text, which the daemon reads as soon as it starts.
    file.close();
    // Without forking, the daemon stays the process that m_daemon can stop.
    m_daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                                                   QStringLiteral("--config-file=") + config,
                                                   QStringLiteral("--print-address=1")});
    if (!m_daemon.waitForStarted(10000))
        return;
    QByteArray output;
    // The address may arrive in pieces, so reading goes on to the newline, or until ten seconds
    // pass without output.
    while (!output.contains('\n') && m_daemon.waitForReadyRead(10000))
        output += m_daemon.readAllStandardOutput();
    m_address = QString::fromUtf8(output).trimmed();
}

PrivateSessionBus::~PrivateSessionBus()
{
    if (m_daemon.state() == QProcess::NotRunning)
        return;
    m_daemon.terminate();
    // Five seconds to exit in good order, then it is killed.
    if (!m_daemon.waitForFinished(5000)) {
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }
}

} // namespace keyloom::uitest
