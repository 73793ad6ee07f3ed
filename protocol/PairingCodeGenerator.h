#pragma once

#include "protocol/SecureRandom.h"

#include <QString>

#include <optional>

namespace keyloom {

namespace PairingCodeGenerator {

// 32 random bytes as unpadded URL-safe Base64: 43 characters of letters, digits, "-" and "_".
// None when the random source fails.
std::optional<QString> generate(const SecureRandom::Source &source = SecureRandom::fill);

} // namespace PairingCodeGenerator
} // namespace keyloom
