#pragma once

#include <QString>

#include <cstdint>

namespace keyloom {

// What one child process did.
struct ProcessRunResult {
    // The exit code when how the child ended could not be learnt; never taken for a success.
    static constexpr std::int32_t unknownExitCode = -1;

    // The exit status, or 128 + the signal number when a signal ended it (as a shell reports it).
    std::int32_t exitCode = 0;
    // Each stream decoded as UTF-8; empty when its bytes are not valid UTF-8.
    QString standardOutput;
    QString standardError;
    // The child was still running at the deadline and was terminated.
    bool timedOut = false;

    bool operator==(const ProcessRunResult &) const = default;
};

} // namespace keyloom
