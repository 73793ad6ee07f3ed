// The answer to an "app.launch" frame of an installed application that does not run yet, through the
// wire handler, the launcher and the live workspace (GIO, /proc): from handing over the frame to
// having the reply's bytes. The entry's program is a copy of sleep under a name of its own, in a
// private XDG tree; each launched copy is killed and waited for (reaped by the agent) before the
// next press. Reported: p50 and p90 of the answer time in milliseconds.
#include "KeyloomAgentCore/AppLauncher.h"
#include "KeyloomAgentCore/AppMessageHandler.h"
#include "KeyloomAgentCore/AppWireHandler.h"
#include "KeyloomAgentCore/WorkspaceClient.h"
#include "KeyloomAgentCore/linux/DesktopEntry.h"
#include "KeyloomAgentCore/linux/RunningDesktopApps.h"
#include "KeyloomAgentCore/tests/support/AwaitTask.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

#include <csignal>
#include <unistd.h>

using namespace keyloom;
using Clock = std::chrono::steady_clock;

namespace {

QTemporaryDir *tree = nullptr;
const QString bundleId = QStringLiteral("org.keyloom.bench.p%1.Sleeper").arg(getpid());

void writeTree()
{
    const QString bin = tree->filePath(QStringLiteral("bin"));
    QDir().mkpath(bin);
    const QString sleeper = bin + QStringLiteral("/keyloom-bench-sleeper");
    if (!QFile::copy(QStringLiteral("/bin/sleep"), sleeper))
        std::abort();
    const QString entry = tree->filePath(QStringLiteral("data/applications/%1.desktop").arg(bundleId));
    QDir().mkpath(QFileInfo(entry).absolutePath());
    QFile file(entry);
    if (!file.open(QIODevice::WriteOnly))
        std::abort();
    file.write("[Desktop Entry]\nType=Application\nName=Sleeper\nExec=" + sleeper.toUtf8() + " 5\n");
}

QList<qint64> launchedCopies()
{
    const std::optional<DesktopEntry> entry = DesktopEntry::find(bundleId);
    return pidsOfDesktopApp(processesOfCurrentUser(), bundleId, entry ? &*entry : nullptr);
}

// Kills every launched copy and waits until each is gone from /proc, so reaped. False on time-out.
bool stopLaunchedCopies()
{
    const QList<qint64> pids = launchedCopies();
    for (const qint64 pid : pids)
        if (pid > 1 && pid != getpid())
            kill(pid_t(pid), SIGKILL);
    const QDeadlineTimer deadline(5000);
    for (const qint64 pid : pids) {
        while (QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid))) {
            if (deadline.hasExpired())
                return false;
            QThread::msleep(1);
        }
    }
    return true;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::size_t(p * double(values.size() - 1))];
}

QByteArray launchFrame()
{
    return R"({"id":")" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toUtf8() +
           R"(","payload":{"bundleId":")" + bundleId.toUtf8() + R"("},"type":"app.launch"})";
}

void BM_AppLaunchAnswer(benchmark::State &state)
{
    const AppWireHandler handler(AppMessageHandler(AppLauncher(WorkspaceClient::live())));
    std::vector<double> answers;
    for (auto _ : state) {
        const QByteArray frame = launchFrame();
        const auto start = Clock::now();
        const std::optional<QByteArray> reply = test::awaitTask(handler.handle(frame));
        const std::chrono::duration<double> answer = Clock::now() - start;
        state.SetIterationTime(answer.count());
        answers.push_back(answer.count() * 1000);
        if (!reply || !reply->contains(R"("type":"app.ok")")) {
            state.SkipWithError(reply ? reply->constData() : "no reply");
            break;
        }
        // The copy shows in /proc by the time of the answer; wait a little all the same.
        const QDeadlineTimer deadline(2000);
        while (launchedCopies().isEmpty() && !deadline.hasExpired())
            QThread::msleep(1);
        if (!stopLaunchedCopies()) {
            state.SkipWithError("a launched copy did not end");
            break;
        }
    }
    state.counters["p50_ms"] = percentile(answers, 0.50);
    state.counters["p90_ms"] = percentile(answers, 0.90);
}
BENCHMARK(BM_AppLaunchAnswer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir dir;
    tree = &dir;
    // Before GIO first reads them.
    qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_DATA_DIRS", dir.filePath(QStringLiteral("system")).toUtf8());
    writeTree();
    QCoreApplication app(argc, argv);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const bool clean = stopLaunchedCopies();
    return clean ? 0 : 1;
}
