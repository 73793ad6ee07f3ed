#pragma once

#include "protocol/WebSocketAuth.h"

#include <QList>
#include <QMutex>

namespace keyloom {

// One connection's upgrade-request headers, in request order, from the upgrade until the connection is ready.
class HandshakeHeaderCapture {
public:
    void record(QList<WebSocketAuth::Header> headers);
    // The recorded headers; the capture is empty afterwards.
    QList<WebSocketAuth::Header> take();

private:
    QMutex m_lock;
    QList<WebSocketAuth::Header> m_headers;
};

} // namespace keyloom
