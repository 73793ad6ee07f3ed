/*
 * Moves one connection's header list in and out; take() leaves an empty list, so a second call
 * returns no headers.
 */
#include "KeyloomAgent/connection/HandshakeHeaderCapture.h"

#include <utility>

namespace keyloom {

void HandshakeHeaderCapture::record(QList<WebSocketAuth::Header> headers)
{
    m_headers = std::move(headers);
}

QList<WebSocketAuth::Header> HandshakeHeaderCapture::take()
{
    return std::exchange(m_headers, {});
}

} // namespace keyloom
