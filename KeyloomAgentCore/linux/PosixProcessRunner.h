#pragma once

#include "KeyloomAgentCore/ProcessRunning.h"

#include <QtGlobal>

#include <chrono>

namespace keyloom {

// The live process runner: posix_spawn with an argv list (never a shell), stdin from /dev/null,
// no inherited descriptors beyond 0-2, default signal handling, and a process group of its own.
// Each run waits on a worker thread; the awaiting thread only suspends.
class PosixProcessRunner : public ProcessRunning {
public:
    // Bytes kept per output stream, the first of stdout and the last of stderr; the rest is read
    // and dropped so the child never blocks.
    static constexpr qsizetype outputLimit = 4 * 1024 * 1024;
    // Between SIGTERM to the group at the deadline and SIGKILL.
    static constexpr std::chrono::milliseconds terminationGrace{2000};
    // How long output is still read after the child has exited: a background grandchild that
    // keeps the pipes open must not hold the run.
    static constexpr std::chrono::milliseconds drainAfterExit{200};

    // Throws ProcessLaunchError when the child cannot be started, or when an argument holds a NUL
    // character (it could not be passed as it is).
    QCoro::Task<ProcessRunResult> run(QString executable, QStringList arguments, double timeout) override;
};

} // namespace keyloom
