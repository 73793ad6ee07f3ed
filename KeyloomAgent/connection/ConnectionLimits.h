#pragma once

#include <QtGlobal>

#include <chrono>

namespace keyloom {

// The bounds the network layer puts on what a peer can make the agent hold. A connection is first a
// handshake; once its upgrade head is read, its token decides the pool it joins: the paired phone's,
// or the small one for phones without a token (or with a token that is not paired), which can only pair.
struct ConnectionLimits {
    // Largest inbound message (and frame); a larger one closes the connection with code 1009.
    qint64 maxMessageSize = 1024 * 1024;
    // Upgrade request head, request line to blank line; a larger one is answered 431 and closed.
    qsizetype maxUpgradeRequestSize = 16 * 1024;
    // From accept to a completed WebSocket handshake, the header read and the token check included.
    std::chrono::milliseconds handshakeTimeout{5000};
    // Handshakes at once, and from one peer address. A new one always gets in: the oldest of its own
    // address gives way when that address has its share, else the oldest of all when the budget is full.
    int maxHandshakes = 16;
    int maxHandshakesPerSource = 4;
    // Connections with the paired device's token; a new one closes the oldest (the phone came back
    // after a network change and its old connection is dead).
    int maxPairedConnections = 4;
    // Connections without the paired token; past it a new one is answered 503 and closed.
    int maxUnpairedConnections = 8;
    // Time without a message after which a connection without the paired token is closed. The user may
    // still be typing the PIN.
    std::chrono::milliseconds unpairedIdleTimeout{std::chrono::minutes(5)};
    // Every ready connection is pinged this often; one that has not answered within the pong time-out is dropped.
    std::chrono::milliseconds pingInterval{30000};
    std::chrono::milliseconds pongTimeout{15000};
    // Bytes waiting to be sent to one peer; past it the peer is not reading and is dropped. Above the
    // largest answer (64 icons of 128 x 128 PNG in base64, at most about 5.5 MiB).
    qint64 maxUnsentBytes = 8 * 1024 * 1024;
    // Messages received and not yet taken by the connection's loop; one more closes it with code 1008.
    qsizetype maxQueuedMessages = 32;
    // Refused sockets that wait for their last response to leave; past it a refused socket is reset at once.
    int maxLingeringRefusals = 32;
    std::chrono::milliseconds refusalGrace{2000};
};

} // namespace keyloom
