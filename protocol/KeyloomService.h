#pragma once

#include <QLatin1StringView>
#include <QtGlobal>

namespace keyloom {

// The fixed facts of the phone link: how the phone finds the agent and proves itself.
namespace KeyloomService {

inline constexpr QLatin1StringView serviceType("_keyloom._tcp");
inline constexpr QLatin1StringView domain("local.");
inline constexpr quint16 port = 9847;
// Request header of the WebSocket opening handshake that carries the device token.
inline constexpr QLatin1StringView tokenHeaderName("X-Keyloom-Token");
inline constexpr int pinLength = 6;
inline constexpr qint64 maxFailedAttempts = 5;
// Random bytes behind the QR pairing code.
inline constexpr int pairingCodeByteCount = 32;
inline constexpr QLatin1StringView qrScheme("keyloom");
inline constexpr QLatin1StringView qrHost("pair");

} // namespace KeyloomService
} // namespace keyloom
