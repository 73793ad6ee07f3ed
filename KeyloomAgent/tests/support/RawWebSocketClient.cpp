/*
 * Speaks the client side of WebSocket over a plain TCP socket, building and parsing the frames
 * itself. Incoming bytes collect in one buffer: upgrade() cuts the response head off its front,
 * and parseFrames() moves the complete frames behind it into a queue that the frame, message and
 * close-code waits take from. Head and frames share the buffer, so the head must be consumed
 * before frames are read. The waits spin the event loop and also end when the socket becomes
 * unconnected.
 */
#include "RawWebSocketClient.h"

#include "KeyloomAgentCore/tests/support/ProcessUntil.h"

#include <QHostAddress>
#include <QRandomGenerator>
#include <QtEndian>

namespace keyloom::testing {

namespace {

int statusOf(const QByteArray &head)
{
    // "HTTP/1.1 101 Switching Protocols"
    const QList<QByteArray> parts = head.left(head.indexOf("\r\n")).split(' ');
    return parts.size() >= 2 ? parts.at(1).toInt() : 0;
}

} // namespace

// The first two payload bytes are the code in network order, so 0x03 0xE8 gives 1000; any reason
// text after them is ignored.
std::optional<int> RawWebSocketClient::Frame::closeCode() const
{
    if (opcode != close || payload.size() < 2)
        return std::nullopt;
    return qFromBigEndian<quint16>(payload.constData());
}

RawWebSocketClient::RawWebSocketClient(quint16 port, const QHostAddress &source)
{
    // Read as soon as data arrives: once the server closes, the socket drops what was not read.
    QObject::connect(&m_socket, &QIODevice::readyRead, &m_socket, [this] { m_buffer += m_socket.readAll(); });
    if (!source.isNull())
        m_socket.bind(source);
    m_socket.connectToHost(QHostAddress::LocalHost, port);
    // A refused connection ends the wait too and leaves isConnected() false; the constructor does
    // not throw.
    processUntil([this] { return m_socket.state() == QAbstractSocket::ConnectedState
                                 || m_socket.state() == QAbstractSocket::UnconnectedState; });
}

void RawWebSocketClient::stopReading()
{
    QObject::disconnect(&m_socket, &QIODevice::readyRead, &m_socket, nullptr);
    // Dropping the slot is not enough, since an unlimited QTcpSocket would go on reading into its
    // own buffer. With that limited to one byte and the kernel's buffer kept small, TCP flow
    // control soon holds back the server's writes.
    m_socket.setReadBufferSize(1);
    m_socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
}

void RawWebSocketClient::sendRaw(const QByteArray &bytes)
{
    m_socket.write(bytes);
    m_socket.flush();
}

int RawWebSocketClient::waitForResponseStatus(int timeoutMs)
{
    processUntil(
        [this] { return m_buffer.contains("\r\n\r\n") || m_socket.state() == QAbstractSocket::UnconnectedState; },
        timeoutMs);
    const qsizetype end = m_buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return 0;
    const int status = statusOf(m_buffer.left(end));
    // Only the head and its four-byte terminator go; bytes that came right behind it may already
    // be frames and stay in the buffer.
    m_buffer.remove(0, end + 4);
    return status;
}

int RawWebSocketClient::upgrade(const Headers &headers, int timeoutMs)
{
    QByteArray request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";
    for (const auto &[name, value] : headers)
        request += name + ":" + (value.isEmpty() ? "" : " " + value) + "\r\n";
    request += "\r\n";
    sendRaw(request);
    const int status = waitForResponseStatus(timeoutMs);
    m_upgraded = status == 101;
    parseFrames();
    return status;
}

// Lengths up to 125 fit in the second byte, up to 65535 follow a 126 marker in two bytes, and
// larger ones follow 127 in eight. A final text frame of 300 bytes starts 0x81 0xFE 0x01 0x2C,
// then the four mask bytes, 308 bytes in all. The 0x80 in the second byte is the mask bit, which
// the protocol requires from clients.
QByteArray RawWebSocketClient::frameBytes(quint8 opcode, const QByteArray &payload, bool final)
{
    QByteArray frame;
    frame.append(char((final ? 0x80 : 0x00) | opcode));
    const quint64 length = quint64(payload.size());
    if (length < 126) {
        frame.append(char(0x80 | length));
    } else if (length <= 0xFFFF) {
        frame.append(char(0x80 | 126));
        quint16 big = qToBigEndian<quint16>(quint16(length));
        frame.append(reinterpret_cast<const char *>(&big), 2);
    } else {
        frame.append(char(0x80 | 127));
        quint64 big = qToBigEndian<quint64>(length);
        frame.append(reinterpret_cast<const char *>(&big), 8);
    }
    const quint32 mask = QRandomGenerator::global()->generate();
    const char *maskBytes = reinterpret_cast<const char *>(&mask);
    frame.append(maskBytes, 4);
    const qsizetype start = frame.size();
    frame.append(payload);
    // The pointer is taken after the last append, which may have moved the data.
    char *data = frame.data() + start;
    for (qsizetype i = 0; i < payload.size(); ++i)
        data[i] = char(data[i] ^ maskBytes[i % 4]);
    return frame;
}

void RawWebSocketClient::sendFrame(quint8 opcode, const QByteArray &payload, bool final)
{
    sendRaw(frameBytes(opcode, payload, final));
}

void RawWebSocketClient::sendFrames(const QList<QByteArray> &texts)
{
    QByteArray burst;
    for (const QByteArray &payload : texts)
        burst += frameBytes(text, payload);
    sendRaw(burst);
}

// Takes as many whole frames as the buffer holds and leaves a partial one for the next call. For
// 0x81 0x02 'h' 'i' it queues a final text frame "hi" and removes four bytes. No mask key is
// expected, because servers send unmasked frames.
bool RawWebSocketClient::parseFrames()
{
    bool parsed = false;
    while (m_buffer.size() >= 2) {
        const quint8 first = quint8(m_buffer.at(0));
        quint64 length = quint8(m_buffer.at(1)) & 0x7F;
        qsizetype offset = 2;
        if (length == 126) {
            if (m_buffer.size() < 4)
                break;
            length = qFromBigEndian<quint16>(m_buffer.constData() + 2);
            offset = 4;
        } else if (length == 127) {
            if (m_buffer.size() < 10)
                break;
            length = qFromBigEndian<quint64>(m_buffer.constData() + 2);
            offset = 10;
        }
        if (quint64(m_buffer.size() - offset) < length)
            break;
        m_frames.push_back({quint8(first & 0x0F), (first & 0x80) != 0, m_buffer.mid(offset, qsizetype(length))});
        m_buffer.remove(0, offset + qsizetype(length));
        parsed = true;
    }
    return parsed;
}

std::optional<RawWebSocketClient::Frame> RawWebSocketClient::nextFrame(int timeoutMs)
{
    processUntil(
        [this] {
            parseFrames();
            return !m_frames.empty() || m_socket.state() == QAbstractSocket::UnconnectedState;
        },
        timeoutMs);
    parseFrames();
    if (m_frames.empty())
        return std::nullopt;
    Frame frame = std::move(m_frames.front());
    m_frames.pop_front();
    return frame;
}

std::optional<QByteArray> RawWebSocketClient::nextMessage(int timeoutMs)
{
    // One deadline covers the whole message, so a stream of pings or fragments cannot extend the
    // time-out. Once it has passed, frames already queued are still taken with a zero wait.
    QDeadlineTimer deadline(timeoutMs);
    std::optional<QByteArray> message;
    while (auto frame = nextFrame(int(qMax<qint64>(0, deadline.remainingTime())))) {
        if (frame->opcode == close)
            return std::nullopt;
        if (frame->opcode == text || frame->opcode == binary)
            message = frame->payload;
        else if (frame->opcode == continuation && message)
            message->append(frame->payload);
        else
            continue;
        if (frame->final)
            return message;
    }
    return std::nullopt;
}

void RawWebSocketClient::sendClose(quint16 code)
{
    const quint16 big = qToBigEndian(code);
    sendFrame(close, QByteArray(reinterpret_cast<const char *>(&big), 2));
}

// A close frame without a code gives the same empty result as a time-out or a dropped connection.
std::optional<int> RawWebSocketClient::waitForCloseCode(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (auto frame = nextFrame(int(qMax<qint64>(0, deadline.remainingTime())))) {
        if (frame->opcode == close)
            return frame->closeCode();
    }
    return std::nullopt;
}

bool RawWebSocketClient::waitForDisconnected(int timeoutMs)
{
    return processUntil([this] { return m_socket.state() == QAbstractSocket::UnconnectedState; }, timeoutMs);
}

} // namespace keyloom::testing
