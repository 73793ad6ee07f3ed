// Dragging a key with the mouse across all 24 slots of the editor's phone preview, in a fresh editor over
// the full deck each run: a press on the first key, moves of about ten points with a rendered frame after
// each, resting in the preview's bottom band (moving a little every frame) while the grid scrolls the next
// slot into reach, and the drop on the last slot. Measured: each frame's own time on the software renderer
// (update request to frame end), each step's (the move's handling and its frame: the main thread's work
// between two frames), the time between swapped frames, and apart from those the drop (the release and
// its frame). One row per run; see EditorBench.h for the files it opens over; run it with
// --benchmark_counters_tabular=true.
#include "EditorBench.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QPointer>
#include <QQuickItem>
#include <QQuickView>
#include <QSet>
#include <QTest>

#include <optional>

using namespace keyloom;
using namespace keyloom::bench;

namespace {

struct DragRun {
    QList<double> frameMs;
    QList<double> stepMs;
    QList<double> stepCpuMs;
    QList<double> intervalMs;
    // The slots that were the drop target when the pointer arrived on them.
    QSet<int> reached;
    double dropMs = 0;
    double durationMs = 0;
};

// Moves per glide from one point to the next: at least ten, as a hand drags.
constexpr int movesPerGlide = 10;
constexpr double frameBudgetMs = 16;

class Drag {
public:
    Drag(EditorBench &bench, DragRun &run)
        : m_view(bench.window())
        , m_editor(bench.controller())
        , m_frames(*bench.frames())
        , m_run(run)
    {
        QQuickItem *root = m_view->rootObject();
        m_grid = findItem(root, QStringLiteral("previewGrid"));
        m_top = findItem(root, QStringLiteral("autoScrollTop"));
        m_bottom = findItem(root, QStringLiteral("autoScrollBottom"));
    }

    bool ready() const { return m_grid && m_top && m_bottom; }

    // A point on a slot's key face, low on it so that the first row is clear of the top band; when the
    // slot's cell exists.
    std::optional<QPoint> slotPoint(int index) const
    {
        const QQuickItem *slot = findItem(m_grid, QStringLiteral("slot%1").arg(index));
        if (!slot)
            return std::nullopt;
        return slot->mapToScene(QPointF(slot->width() / 2, 60)).toPoint();
    }

    // -1 above the reach between the two scrolling bands, 1 below it, 0 in it: where a slot is targeted
    // without the grid moving.
    int beyondReach(QPoint point) const
    {
        if (point.y() < m_top->mapToScene(QPointF(0, m_top->height())).y() + 4)
            return -1;
        return point.y() > m_bottom->mapToScene(QPointF(0, 0)).y() - 4 ? 1 : 0;
    }

    // Deep in the band that scrolls towards `direction`.
    QPoint band(int direction) const
    {
        const QQuickItem *band = direction < 0 ? m_top : m_bottom;
        return band->mapToScene(QPointF(band->width() / 2, direction < 0 ? 8 : band->height() - 8)).toPoint();
    }

    void press(int index, QPoint at)
    {
        m_source = findItem(m_grid, QStringLiteral("slot%1").arg(index));
        m_at = at;
        QTest::mousePress(m_view, Qt::LeftButton, Qt::NoModifier, at);
    }

    // The pressed key follows the pointer.
    bool dragging() const { return m_source && m_source->property("dragging").toBool(); }

    void release() { QTest::mouseRelease(m_view, Qt::LeftButton, Qt::NoModifier, m_at); }

    // The release and the frame after it.
    bool drop()
    {
        const qsizetype seen = m_frames.swapMs.size();
        const double start = nowMs();
        release();
        m_view->update();
        if (!waitUntil([&] { return m_frames.swapMs.size() > seen; }, 5000))
            return false;
        m_run.dropMs = m_frames.frameEndMs.last() - start;
        return true;
    }

    // One move and the frame after it.
    bool moveTo(QPoint point)
    {
        const qsizetype seen = m_frames.swapMs.size();
        const double start = nowMs();
        const double cpu = mainThreadCpuMs();
        QTest::mouseMove(m_view, point);
        // A frame even when the move changed nothing to draw.
        m_view->update();
        if (!waitUntil([&] { return m_frames.swapMs.size() > seen; }, 2000))
            return false;
        m_run.stepMs.append(m_frames.frameEndMs.last() - start);
        m_run.stepCpuMs.append(mainThreadCpuMs() - cpu);
        m_at = point;
        return true;
    }

    bool glideTo(QPoint to)
    {
        const QPoint from = m_at;
        for (int move = 1; move <= movesPerGlide; ++move) {
            if (!moveTo(from + (to - from) * move / movesPerGlide))
                return false;
        }
        return true;
    }

    // Onto the slot, first scrolling it into reach from a band, moving a little every frame there.
    bool visit(int index)
    {
        std::optional<QPoint> target = slotPoint(index);
        // Cells not made yet lie further down.
        int direction = target ? beyondReach(*target) : 1;
        for (int wiggle = 0; direction != 0; ++wiggle) {
            if (wiggle > 3000 || !dragging())
                return false;
            const bool moved = wiggle > 0 ? moveTo(band(direction) + QPoint(wiggle % 2 ? 2 : -2, 0))
                                          : glideTo(band(direction));
            if (!moved)
                return false;
            target = slotPoint(index);
            direction = target ? beyondReach(*target) : 1;
        }
        if (!glideTo(*target))
            return false;
        if (m_editor->dropTargetIndex() == index)
            m_run.reached.insert(index);
        return true;
    }

private:
    QQuickView *m_view;
    DeckEditorController *m_editor;
    FrameRecorder &m_frames;
    DragRun &m_run;
    QQuickItem *m_grid = nullptr;
    QQuickItem *m_top = nullptr;
    QQuickItem *m_bottom = nullptr;
    QPointer<QQuickItem> m_source;
    QPoint m_at;
};

std::optional<DragRun> dragOnce(const char **error)
{
    EditorBench &bench = EditorBench::running();
    bench.present(false);
    if (!waitUntil([&] { return bench.loaded(); }) || !bench.frames()) {
        *error = "the editor did not load";
        bench.close();
        return std::nullopt;
    }
    // Let the library's cards and the keys be made and drawn.
    QTest::qWait(300);

    DragRun run;
    Drag drag(bench, run);
    const std::optional<QPoint> first = drag.slotPoint(0);
    if (!drag.ready() || !first) {
        *error = "no phone preview";
        bench.close();
        return std::nullopt;
    }
    FrameRecorder &frames = *bench.frames();
    const qsizetype framesBefore = frames.frameMs.size();
    const qsizetype swapsBefore = frames.swapMs.size();
    const double started = nowMs();
    // Onto the key from beside it, pressed, and past the drag threshold in a few small moves.
    bool moved = drag.moveTo(*first - QPoint(20, 0)) && drag.moveTo(*first);
    drag.press(0, *first);
    for (int step = 1; moved && step <= 3; ++step)
        moved = drag.moveTo(*first + QPoint(3 * step, 0));
    moved = moved && drag.glideTo(*first);
    if (moved && bench.controller()->dropTargetIndex() == 0)
        run.reached.insert(0);
    int slot = 1;
    for (; moved && slot < deckKeys; ++slot)
        moved = drag.visit(slot);
    const qsizetype framesMoving = frames.frameMs.size();
    const qsizetype swapsMoving = frames.swapMs.size();
    // The drop on the last slot: every key after the first moves up one.
    const bool dropped = moved && drag.drop();
    if (!moved)
        drag.release();
    run.durationMs = nowMs() - started;
    if (!dropped) {
        static QByteArray message;
        message = !moved ? QStringLiteral("the drag did not get to slot %1 (%2)")
                               .arg(slot - 1)
                               .arg(drag.dragging() ? "moves stopped" : "the drag ended")
                               .toUtf8()
                         : QByteArray("no frame after the drop");
        *error = message.constData();
        bench.close();
        return std::nullopt;
    }
    run.frameMs = frames.frameMs.mid(framesBefore, framesMoving - framesBefore);
    for (qsizetype i = swapsBefore + 1; i < swapsMoving; ++i)
        run.intervalMs.append(frames.swapMs[i] - frames.swapMs[i - 1]);
    QTest::qWait(100);
    if (!bench.close()) {
        *error = "the window did not close";
        return std::nullopt;
    }
    return run;
}

int over(const QList<double> &samples, double budget)
{
    return int(std::count_if(samples.cbegin(), samples.cend(), [budget](double ms) { return ms > budget; }));
}

void BM_EditorDrag(benchmark::State &state)
{
    for (auto _ : state) {
        const std::optional<DragRun> run = runOrSkip(state, dragOnce);
        if (!run)
            break;
        state.SetIterationTime(run->durationMs / 1e3);
        state.counters["frames"] = double(run->frameMs.size());
        state.counters["slots_reached"] = double(run->reached.size());
        state.counters["frame_max_ms"] = maxOf(run->frameMs);
        state.counters["frame_p99_ms"] = percentile(run->frameMs, 0.99);
        state.counters["frame_p50_ms"] = percentile(run->frameMs, 0.5);
        state.counters["step_max_ms"] = maxOf(run->stepMs);
        state.counters["step_p99_ms"] = percentile(run->stepMs, 0.99);
        state.counters["step_cpu_max_ms"] = maxOf(run->stepCpuMs);
        state.counters["steps_over_16ms"] = over(run->stepMs, frameBudgetMs);
        state.counters["interval_max_ms"] = maxOf(run->intervalMs);
        state.counters["drop_ms"] = run->dropMs;
    }
}
BENCHMARK(BM_EditorDrag)->Iterations(1)->Repetitions(5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return benchmarkMain(argc, argv);
}
