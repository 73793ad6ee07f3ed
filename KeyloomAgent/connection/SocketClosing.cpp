/*
 * Each refused socket is driven by handlers bound to the socket itself, so the caller keeps
 * nothing. One process-wide counter, raised on entry and lowered when the socket is destroyed,
 * limits how many wait.
 */
#include "KeyloomAgent/connection/SocketClosing.h"

#include <QTcpSocket>
#include <QTimer>

#include <sys/socket.h>

namespace keyloom {

namespace {

int lingering = 0; // main thread only

} // namespace

int lingeringRefusalCount()
{
    return lingering;
}

void closeWithResponse(QTcpSocket *socket, const QByteArray &statusLine, std::chrono::milliseconds grace,
                       int maxLingering)
{
    socket->disconnect();
    socket->setParent(nullptr);
    if (lingering >= maxLingering) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    ++lingering;
    // Tied to destruction, so the count falls once whether the peer's disconnect or the grace
    // timer deletes the socket.
    QObject::connect(socket, &QObject::destroyed, [] { --lingering; });
    socket->setReadBufferSize(0);
    socket->readAll();
    QObject::connect(socket, &QIODevice::readyRead, socket, [socket] { socket->readAll(); });
    QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    // The signal can come after only part of the response is written, hence the test for an empty
    // buffer.
    QObject::connect(socket, &QIODevice::bytesWritten, socket, [socket] {
        if (socket->bytesToWrite() == 0 && socket->socketDescriptor() >= 0)
            ::shutdown(int(socket->socketDescriptor()), SHUT_WR);
    });
    QTimer::singleShot(grace, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    socket->write(statusLine + "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
}

} // namespace keyloom
