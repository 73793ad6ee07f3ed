/*
 * Passes one connection's headers from record() to take() under a mutex; a second record() before
 * take() replaces the first list.
 */
#include "KeyloomAgent/HandshakeHeaderCapture.h"

#include <utility>

namespace keyloom {

void HandshakeHeaderCapture::record(QList<WebSocketAuth::Header> headers)
{
    QMutexLocker locker(&m_lock);
    m_headers = std::move(headers);
}

QList<WebSocketAuth::Header> HandshakeHeaderCapture::take()
{
    QMutexLocker locker(&m_lock);
    return std::exchange(m_headers, {});
}

} // namespace keyloom
