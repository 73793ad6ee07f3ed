#pragma once

#include <cstddef>
#include <functional>
#include <span>

namespace keyloom {

// The operating system's cryptographically secure random source.
namespace SecureRandom {

// Fills the whole buffer, or reports false; a caller must then make nothing from the buffer.
bool fill(std::span<std::byte> buffer);

// A stand-in for `fill`, so that callers can be tested against a failing or fixed source.
using Source = std::function<bool(std::span<std::byte>)>;

} // namespace SecureRandom
} // namespace keyloom
