/*
 * Asks an application that already runs to activate itself over the session bus, going ahead only
 * when its desktop-file ID is an owned bus name.
 */
#include "KeyloomAgentCore/linux/DBusApplicationActivator.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QVariantMap>

namespace keyloom {

namespace {
constexpr int callTimeoutMs = 3000;
}

QString dbusApplicationPath(const QString &desktopId)
{
    // For example, org.example.Text-Editor becomes /org/example/Text_Editor, since an object path
    // may not contain a hyphen.
    QString path = QLatin1Char('/') + desktopId;
    path.replace(QLatin1Char('.'), QLatin1Char('/'));
    path.replace(QLatin1Char('-'), QLatin1Char('_'));
    return path;
}

bool activateDBusApplication(const QString &desktopId)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    // Checked first because a call to an unowned but activatable name would make the bus start the
    // service.
    const QDBusReply<bool> owned = bus.interface()->isServiceRegistered(desktopId);
    if (!owned.isValid() || !owned.value())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(desktopId, dbusApplicationPath(desktopId),
                                                       QStringLiteral("org.freedesktop.Application"),
                                                       QStringLiteral("Activate"));
    // Activate takes one a{sv} argument of platform data, which must be sent even when empty.
    call << QVariantMap();
    const QDBusMessage reply = bus.call(call, QDBus::Block, callTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

} // namespace keyloom
