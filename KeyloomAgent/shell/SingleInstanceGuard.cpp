#include "KeyloomAgent/shell/SingleInstanceGuard.h"

#include "KeyloomAgent/trace/DebugTrace.h"

#include <QStringList>

#include <thread>
#include <utility>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace keyloom::SingleInstanceGuard {

namespace {

const QString traceRun = QStringLiteral("post-fix-v3");
const QString traceHypothesis = QStringLiteral("A");

PortWait livePortWait()
{
    return {KeyloomService::port, [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); }};
}

// Whether the port can be bound on every IPv4 address right now. A socket that cannot be made counts
// as a free port: nothing better can be learnt about it.
bool portCanBeBound(quint16 port)
{
    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return true;
    const int reuse = 1;
    setsockopt(probe, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = inet_addr("0.0.0.0");
    const int bound = bind(probe, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    close(probe);
    return bound == 0;
}

} // namespace

bool isOtherCopy(const ProcessRecord &process, const ProcessRecord &own)
{
    if (process.pid <= 1 || process.pid == own.pid || process.realUid != own.realUid)
        return false;
    // The port a copy holds belongs to its network namespace: a copy in another one (a container, a
    // test's namespace) neither holds our port nor is ours to end.
    if (process.networkNamespace != own.networkNamespace)
        return false;
    if (process.program.device == own.program.device && process.program.inode == own.program.inode)
        return true;
    // An older agent whose program file was replaced under our name, as a package upgrade does.
    return process.program.deleted && process.program.path == own.program.path + QStringLiteral(" (deleted)");
}

void enforce()
{
    ProcProcessTable processes;
    enforce(processes, livePortWait());
}

void enforce(ProcessTable &processes, const PortWait &portWait)
{
    const std::optional<ProcessRecord> own = processes.ownProcess();
    if (!own)
        return;

    std::vector<std::pair<pid_t, std::unique_ptr<ProcessHandle>>> others;
    for (const ProcessRecord &process : processes.processes()) {
        if (!isOtherCopy(process, *own))
            continue;
        if (std::unique_ptr<ProcessHandle> handle = processes.open(process))
            others.emplace_back(process.pid, std::move(handle));
    }
    if (others.empty())
        return;

    QStringList pids;
    for (const auto &other : others)
        pids << QString::number(other.first);
    DebugTrace::log(traceRun, traceHypothesis, QStringLiteral("SingleInstanceGuard.enforce"),
                    QStringLiteral("Replacing existing agent instance(s)"),
                    {{QStringLiteral("otherCount"), QString::number(others.size())},
                     {QStringLiteral("otherPIDs"), pids.join(QLatin1Char(','))},
                     {QStringLiteral("currentPID"), QString::number(own->pid)}});

    for (const auto &other : others) {
        ProcessHandle &handle = *other.second;
        if (!handle.signal(SIGTERM))
            handle.signal(SIGKILL);
        // Returns as soon as the copy has ended.
        if (!handle.waitForEnd(quitGrace))
            handle.signal(SIGKILL);
    }

    waitForPortRelease(portProbeLimit, portWait);
}

void waitForPortRelease(int maxAttempts)
{
    waitForPortRelease(maxAttempts, livePortWait());
}

void waitForPortRelease(int maxAttempts, const PortWait &portWait)
{
    const QString location = QStringLiteral("SingleInstanceGuard.waitForPortRelease");
    for (int attempt = 0; attempt < maxAttempts; ++attempt) {
        if (portCanBeBound(portWait.port)) {
            DebugTrace::log(traceRun, traceHypothesis, location, QStringLiteral("Port 9847 available"),
                            {{QStringLiteral("attempt"), QString::number(attempt)}});
            return;
        }
        portWait.sleep(portProbeInterval);
    }
    DebugTrace::log(traceRun, traceHypothesis, location,
                    QStringLiteral("Port 9847 still in use after terminating other agents"),
                    {{QStringLiteral("maxAttempts"), QString::number(maxAttempts)}});
}

} // namespace keyloom::SingleInstanceGuard
