#pragma once

#include <QByteArray>

#include <chrono>

class QTcpSocket;

namespace keyloom {

// Sends a last HTTP response on a socket that will not be served, then closes it so that the
// response is not lost to a reset: the sending side is shut once the response is out, what the
// peer still sends is read and dropped, and the socket closes when the peer does or after the grace
// period. The socket is detached from its parent and deletes itself.
void closeWithResponse(QTcpSocket *socket, const QByteArray &statusLine, std::chrono::milliseconds grace);

} // namespace keyloom
