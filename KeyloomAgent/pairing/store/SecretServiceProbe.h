#pragma once

#include <chrono>

namespace keyloom {

// Whether a Secret Service can be reached on the session bus: org.freedesktop.secrets has an owner,
// or the bus starts one when asked. Blocks for up to the time-out: call it off the main thread.
namespace SecretServiceProbe {

inline constexpr std::chrono::milliseconds defaultTimeout{10000};

bool isAvailable(std::chrono::milliseconds timeout = defaultTimeout);

} // namespace SecretServiceProbe
} // namespace keyloom
