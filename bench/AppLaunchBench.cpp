// The answer to an "app.launch" frame of an installed application that does not run yet, through the
// wire handler, the launcher and the live workspace (GIO, /proc): from handing over the frame to
// having the reply's bytes. The entry's program is a copy of sleep under a name of its own, in a
// private XDG tree; each launched copy is killed and waited for (reaped by the agent) before the
// next press. Reported: p50 and p90 of the answer time in milliseconds.
#include "KeyloomAgentCore/AppLauncher.h"
#include "KeyloomAgentCore/AppMessageHandler.h"
#include "KeyloomAgentCore/AppWireHandler.h"
#include "KeyloomAgentCore/WorkspaceClient.h"
#include "KeyloomAgentCore/tests/support/AwaitTask.h"
#include "LaunchFixture.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

using namespace keyloom;

namespace {

const bench::LaunchFixture *fixture = nullptr;

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::size_t(p * double(values.size() - 1))];
}

void BM_AppLaunchAnswer(benchmark::State &state)
{
    const AppWireHandler handler(AppMessageHandler(AppLauncher(WorkspaceClient::live())));
    const std::vector<double> answers = fixture->timePresses(state, [&handler](const QByteArray &frame) {
        return test::awaitTask(handler.handle(frame)).value_or(QByteArray());
    });
    state.counters["p50_ms"] = percentile(answers, 0.50);
    state.counters["p90_ms"] = percentile(answers, 0.90);
}
BENCHMARK(BM_AppLaunchAnswer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

} // namespace

int main(int argc, char **argv)
{
    const bench::LaunchFixture launch;
    fixture = &launch;
    QCoreApplication app(argc, argv);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const bool clean = launch.stopLaunchedCopies();
    return clean ? 0 : 1;
}
