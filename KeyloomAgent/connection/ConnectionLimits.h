#pragma once

#include <QtGlobal>

#include <chrono>

namespace keyloom {

// The bounds the network layer puts on what a peer can make the agent hold.
struct ConnectionLimits {
    // Largest inbound message (and frame); a larger one closes the connection with code 1009.
    qint64 maxMessageSize = 1024 * 1024;
    // Upgrade request head, request line to blank line; a larger one is answered 431 and closed.
    qsizetype maxUpgradeRequestSize = 16 * 1024;
    // From accept to a completed WebSocket handshake, the header read included.
    std::chrono::milliseconds handshakeTimeout{10000};
    // Messages received and not yet taken by the connection's loop; one more closes it with code 1008.
    qsizetype maxQueuedMessages = 32;
    // Open connections, those still in their handshake included; a newer one is answered 503 and closed.
    int maxOpenConnections = 64;
};

} // namespace keyloom
