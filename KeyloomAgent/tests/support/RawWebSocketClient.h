#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QTcpSocket>

#include <deque>
#include <optional>

namespace keyloom::testing {

// A WebSocket client built by hand on a TCP socket, so a test controls every byte: repeated or
// odd upgrade headers, zero-byte and oversized frames, bursts. Driven by the test's event loop
// (the server under test runs on the same thread), every wait bounded.
class RawWebSocketClient {
public:
    enum Opcode : quint8 { continuation = 0x0, text = 0x1, binary = 0x2, close = 0x8, ping = 0x9, pong = 0xA };
    struct Frame {
        quint8 opcode = 0;
        bool final = true;
        QByteArray payload;
        // The code of a close frame; none for other frames or a close without a code.
        std::optional<int> closeCode() const;
    };
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    // Connects to the loopback listener on `port`, from `source` when given (another loopback address
    // stands for another device).
    explicit RawWebSocketClient(quint16 port, const QHostAddress &source = QHostAddress());

    // Sends an upgrade request with these extra header lines, in this order, and waits for the
    // response head. Returns its status code (101 when upgraded), or 0 when none came.
    int upgrade(const Headers &headers = {}, int timeoutMs = 10000);
    // Sends bytes as they are (a request of our own making, a partial head).
    void sendRaw(const QByteArray &bytes);
    // The status of a response to a request sent with sendRaw; 0 when none came.
    int waitForResponseStatus(int timeoutMs = 10000);

    void sendFrame(quint8 opcode, const QByteArray &payload, bool final = true);
    // One or more frames in a single write.
    void sendFrames(const QList<QByteArray> &texts);
    static QByteArray frameBytes(quint8 opcode, const QByteArray &payload, bool final = true);
    void sendText(const QByteArray &payload) { sendFrame(text, payload); }
    void sendClose(quint16 code);

    // The next frame from the server, in arrival order.
    std::optional<Frame> nextFrame(int timeoutMs = 10000);
    // The next text or binary message, fragments joined, control frames passed over (a close ends the wait).
    std::optional<QByteArray> nextMessage(int timeoutMs = 10000);
    // Waits for the server's close frame and returns its code; messages before it are dropped.
    std::optional<int> waitForCloseCode(int timeoutMs = 10000);
    bool waitForDisconnected(int timeoutMs = 10000);
    bool isConnected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    void disconnectFromServer() { m_socket.abort(); }
    // From now on nothing more is read from the socket: what the server sends piles up on its side.
    void stopReading();

private:
    bool parseFrames();

    QTcpSocket m_socket;
    QByteArray m_buffer;
    bool m_upgraded = false;
    std::deque<Frame> m_frames;
};

} // namespace keyloom::testing
