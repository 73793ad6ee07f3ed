#pragma once

#include "KeyloomAgent/shell/ProcessTable.h"
#include "protocol/KeyloomService.h"

#include <QtGlobal>

#include <chrono>
#include <functional>

namespace keyloom {

// Makes this copy the only running agent: every other copy is ended, then the phone's port is awaited.
// Runs once, on the main thread, before the listener first binds the port; it blocks for at most
// 0.1 s per other copy plus 5 s and never stops the start-up.
namespace SingleInstanceGuard {

inline constexpr std::chrono::milliseconds quitGrace{100};
inline constexpr int portProbeLimit = 50;
inline constexpr std::chrono::milliseconds portProbeInterval{100};

// Where the port wait probes and how it sleeps between probes.
struct PortWait {
    quint16 port = KeyloomService::port;
    std::function<void(std::chrono::milliseconds)> sleep;
};

// Another copy of this agent: a process of the same real user in the same network namespace that runs
// our program file (the same device and inode), or the file that had our program's name until an
// upgrade replaced it. Never pid 1 or below, never this process.
bool isOtherCopy(const ProcessRecord &process, const ProcessRecord &own);

// The live guard: /proc, pidfds and the agent's port.
void enforce();
void enforce(ProcessTable &processes, const PortWait &portWait);

// Probes the port until a probe binds it or `maxAttempts` probes failed, 100 ms apart.
void waitForPortRelease(int maxAttempts);
void waitForPortRelease(int maxAttempts, const PortWait &portWait);

} // namespace SingleInstanceGuard
} // namespace keyloom
