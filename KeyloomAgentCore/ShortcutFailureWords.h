#pragma once

#include <array>
#include <string_view>

namespace keyloom::ShortcutFailureWords {

// The words by which the Shortcut runner tells why a run failed, looked for in the lower-cased
// standard error of the keyloom-shortcuts tool. The tool keeps them out of what a Shortcut's own
// command writes there, so that only the tool's own texts carry them.
inline constexpr std::array<std::string_view, 3> missing {"not found", "couldn't find", "does not exist"};
inline constexpr std::array<std::string_view, 2> cancelled {"cancel", "user cancelled"};
inline constexpr std::array<std::string_view, 4> refused {"not authorized", "permission", "not allowed", "privacy"};

} // namespace keyloom::ShortcutFailureWords
