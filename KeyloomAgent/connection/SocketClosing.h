#pragma once

#include <QByteArray>

#include <chrono>

class QTcpSocket;

namespace keyloom {

// Sends a last HTTP response on a socket that will not be served, then closes it so that the
// response is not lost to a reset: the sending side is shut once the response is out, what the
// peer still sends is read and dropped, and the socket closes when the peer does or after the grace
// period. At most `maxLingering` sockets wait like this at once (in the whole process); past that the
// socket is reset at once, without the response, so refusals cannot use up the descriptors.
// The socket is detached from its parent and deletes itself.
void closeWithResponse(QTcpSocket *socket, const QByteArray &statusLine, std::chrono::milliseconds grace,
                       int maxLingering);

// Refused sockets waiting for their response to leave, now.
int lingeringRefusalCount();

} // namespace keyloom
