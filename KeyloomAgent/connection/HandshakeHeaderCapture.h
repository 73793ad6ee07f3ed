#pragma once

#include "protocol/WebSocketAuth.h"

#include <QList>

namespace keyloom {

// One connection's upgrade-request headers, in request order, from the end of the request head until the
// service takes them to read the token (and judge where the connection may go).
// Recorded and taken on the connection's own thread, so it needs no lock.
class HandshakeHeaderCapture {
public:
    void record(QList<WebSocketAuth::Header> headers);
    // The recorded headers; the capture is empty afterwards.
    QList<WebSocketAuth::Header> take();

private:
    QList<WebSocketAuth::Header> m_headers;
};

} // namespace keyloom
