#pragma once

#include <QString>

namespace keyloom {

// Where no Secret Service keeps the paired devices, the file holds "sha256:" and the lower-case hex
// SHA-256 of each token's UTF-8 bytes instead of the token. A token read back may therefore be
// either form; token checks go through matches(), never plain equality.
namespace DeviceTokenDigest {

inline constexpr QLatin1StringView prefix{"sha256:"};

// "sha256:" followed by exactly 64 lower-case hex digits.
bool isDigest(const QString &storedToken);

// The digest form of a token; a value already in digest form is returned unchanged.
QString digestForm(const QString &token);

// Whether the token a phone presents is the stored one. A stored digest is compared with the digest
// of the presented token (so presenting the digest itself does not match); a stored plain token
// is compared with the presented one as is. Both comparisons are case-sensitive and take the same
// time whatever the position of the first difference.
bool matches(const QString &presentedToken, const QString &storedToken);

} // namespace DeviceTokenDigest
} // namespace keyloom
