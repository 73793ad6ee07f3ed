#pragma once

#include "protocol/WebSocketAuth.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>

namespace keyloom {

// The raw opening handshake of a WebSocket connection, read before Qt parses it (Qt keeps only the
// last of repeated headers; the token rule wants the first).
namespace UpgradeRequest {

// Length of the request head including the blank line that ends it; none while the blank line has not arrived.
std::optional<qsizetype> headLength(QByteArrayView received);

// The header fields of a request head, in request order, repeats kept. Names are kept as sent;
// values lose their surrounding spaces and tabs. Bytes are read as Latin-1, as HTTP defines them.
// The request line is skipped, and so is a line without a colon.
QList<WebSocketAuth::Header> headers(QByteArrayView head);

} // namespace UpgradeRequest
} // namespace keyloom
