// Opening the deck editor as "Edit Deck…" does, 20 times, each a fresh window closed through its Cancel:
// how long until its first frame, and how long the main thread stalls while the library fills with the
// 200 installed applications and the 50 Shortcuts load (frames driven without a pause meanwhile, and a
// 1 ms timer ticking). Then the same stall for a switch to the Shortcuts tab. See EditorBench.h for the
// files it opens over; run it with --benchmark_counters_tabular=true.
#include "EditorBench.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QQuickView>

#include <optional>

using namespace keyloom;
using namespace keyloom::bench;

namespace {

constexpr int opens = 20;
// Frames counted after a condition holds: the delegates it brings are made and drawn by then.
constexpr int framesAfter = 5;

// The longest time without a frame, and without a turn of the main thread's event loop.
struct Gaps {
    double frameMs = 0;
    double stallMs = 0;
};

struct OpenRun {
    double firstFrameMs = 0;
    double loadedMs = 0;
    Gaps loading; // while the library and the deck land
    Gaps tab;     // after switching to the Shortcuts tab
};

bool framesLater(FrameRecorder &frames, int count)
{
    const qsizetype seen = frames.swapMs.size();
    return waitUntil([&] { return frames.swapMs.size() >= seen + count; });
}

std::optional<OpenRun> openOnce(const char **error)
{
    EditorBench &bench = EditorBench::running();
    TickRecorder ticks;
    bench.present(true);
    if (!waitUntil([&] { return bench.frames() && !bench.frames()->swapMs.isEmpty(); })) {
        *error = "no first frame";
        return std::nullopt;
    }
    FrameRecorder &frames = *bench.frames();
    OpenRun run;
    const double first = frames.swapMs.first();
    run.firstFrameMs = first - bench.presentedAtMs();
    if (!waitUntil([&] { return bench.loaded(); })) {
        *error = "the library did not fill";
        return std::nullopt;
    }
    run.loadedMs = nowMs() - bench.presentedAtMs();
    if (!framesLater(frames, framesAfter)) {
        *error = "frames stopped";
        return std::nullopt;
    }
    const double filled = frames.swapMs.last();
    run.loading.frameMs = longestGap(frames.swapMs, first, filled);
    run.loading.stallMs = ticks.longestGap(first, filled);

    const double switched = nowMs();
    bench.controller()->selectTab(QStringLiteral("shortcuts"));
    if (!framesLater(frames, framesAfter)) {
        *error = "frames stopped";
        return std::nullopt;
    }
    run.tab.frameMs = longestGap(frames.swapMs, switched, frames.swapMs.last());
    run.tab.stallMs = ticks.longestGap(switched, frames.swapMs.last());

    if (!bench.close()) {
        *error = "the window did not close";
        return std::nullopt;
    }
    return run;
}

void BM_EditorOpen(benchmark::State &state)
{
    QList<double> firstFrames, loaded, frameGaps, stalls, tabFrameGaps, tabStalls;
    std::optional<double> firstOpen;
    for (auto _ : state) {
        const std::optional<OpenRun> run = runOrSkip(state, openOnce);
        if (!run)
            break;
        state.SetIterationTime(run->firstFrameMs / 1e3);
        // The first open of the run pays for what later ones find ready (the type loader, fonts, GIO's
        // view of the applications): its first frame is told apart.
        if (!firstOpen)
            firstOpen = run->firstFrameMs;
        else
            firstFrames.append(run->firstFrameMs);
        loaded.append(run->loadedMs);
        frameGaps.append(run->loading.frameMs);
        stalls.append(run->loading.stallMs);
        tabFrameGaps.append(run->tab.frameMs);
        tabStalls.append(run->tab.stallMs);
    }
    state.counters["first_open_first_frame_ms"] = firstOpen.value_or(0);
    state.counters["first_frame_ms"] = percentile(firstFrames, 0.5);
    state.counters["first_frame_p90_ms"] = percentile(firstFrames, 0.9);
    state.counters["first_frame_max_ms"] = maxOf(firstFrames);
    state.counters["loaded_ms"] = percentile(loaded, 0.5);
    state.counters["max_gap_ms"] = maxOf(frameGaps);
    state.counters["max_gap_p50_ms"] = percentile(frameGaps, 0.5);
    state.counters["max_stall_ms"] = maxOf(stalls);
    state.counters["max_stall_p50_ms"] = percentile(stalls, 0.5);
    state.counters["tab_max_gap_ms"] = maxOf(tabFrameGaps);
    state.counters["tab_max_stall_ms"] = maxOf(tabStalls);
    state.counters["resolver_on_main"] = EditorBench::running().resolverCallsOnMainThread();
}
BENCHMARK(BM_EditorOpen)->Iterations(opens)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return benchmarkMain(argc, argv);
}
