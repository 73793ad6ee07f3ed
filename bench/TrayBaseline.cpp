// The yardstick for the agent's start-up and footprint: about the least a Qt Quick tray program serving a
// phone can be. A tray icon (or, with no tray host, its window shown), a small Qt Quick window with a label
// and a button, and a QWebSocketServer on the agent's port that answers every text message with one.
// Started by bench/agent_footprint.py; never by the tests.
#include <QApplication>
#include <QHostAddress>
#include <QIcon>
#include <QPixmap>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSystemTrayIcon>
#include <QWebSocket>
#include <QWebSocketServer>

namespace {

const char *const windowQml = R"(
import QtQuick
import QtQuick.Controls.Basic

Window {
    width: 300
    height: 120
    title: "Tray baseline"
    Column {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12
        Label { text: "Tray baseline" }
        Button { text: "Quit"; onClicked: Qt.quit() }
    }
}
)";

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QQuickStyle::setStyle(QStringLiteral("Basic"));

    QQmlApplicationEngine engine;
    engine.loadData(windowQml);
    if (engine.rootObjects().isEmpty())
        return 1;
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());

    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::darkMagenta);
    const QIcon icon(pixmap);
    QSystemTrayIcon tray(icon);
    if (QSystemTrayIcon::isSystemTrayAvailable())
        tray.show();
    else if (window)
        window->show();

    QWebSocketServer server(QStringLiteral("tray-baseline"), QWebSocketServer::NonSecureMode);
    QObject::connect(&server, &QWebSocketServer::newConnection, &server, [&server] {
        while (QWebSocket *socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                             [socket](const QString &message) { socket->sendTextMessage(message); });
            QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    if (!server.listen(QHostAddress::Any, 9847))
        return 2;
    return QApplication::exec();
}
