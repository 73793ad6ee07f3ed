#pragma once

// What the deck editor benchmarks share: the editor opened as "Edit Deck…" opens it, over a private XDG
// tree of 200 installed applications with PNG icons, 50 Shortcuts read through the keyloom-shortcuts tool
// and a full Streaming deck of 24 keys in the real deck store; and a recorder of the frames of its window.
#include "KeyloomAgent/decks/DeckStore.h"
#include "KeyloomAgent/editor/DeckEditorWindowPresenter.h"
#include "KeyloomAgent/tests/support/QuickItems.h"
#include "KeyloomAgent/tests/support/TemporaryXdgTree.h"

#include "KeyloomUI/DesktopAppearance.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QQuickItem;

namespace keyloom::bench {

inline constexpr int appCount = 200;
inline constexpr int shortcutCount = 50;
inline constexpr int deckKeys = 24;

// Milliseconds on one monotonic clock for the whole process.
double nowMs();

// The value below which `fraction` of the samples lie (nearest rank); 0 for none.
double percentile(QList<double> samples, double fraction);
double maxOf(const QList<double> &samples);

// The main thread's CPU time, in milliseconds.
double mainThreadCpuMs();

// Runs the event loop until the condition holds or `timeoutMs` passes; returns the condition. It sleeps
// while no event is due, so that the main thread's time is the editor's alone.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 20000);

// The longest time between `from` and `to` that none of the (ascending) `times` falls into.
double longestGap(const QList<double> &times, double from, double to);

using keyloom::testing::findItem;

// The application as keyloom-agent sets it up: the software Qt Quick renderer, the Basic style and the
// deck faces. On the offscreen platform (one 1920 x 1080 screen) unless QT_QPA_PLATFORM names another,
// e.g. xcb under Xvfb.
void startApplication();

// The frames of one window: when each was swapped, and each frame's own time from its update request (or
// exposure) to its end: polish, sync, render and flush, all on the main thread with the software renderer.
// When driven, every swapped frame asks for the next one, so frames follow each other as fast as the
// main thread lets them.
class FrameRecorder : public QObject {
public:
    FrameRecorder(QQuickWindow *window, bool drive);

    QList<double> swapMs;
    QList<double> frameEndMs;
    QList<double> frameMs;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QQuickWindow> m_window;
    double m_frameStart = -1;
};

// A 1 ms timer on the main thread: the gaps between its ticks are the main thread's stalls.
class TickRecorder {
public:
    TickRecorder();

    QList<double> tickMs;

    // The longest time between `from` and `to` without a tick.
    double longestGap(double from, double to) const;

private:
    QTimer m_timer;
};

// The private XDG tree with the applications, Shortcuts and decks, made once; and the editor's window
// presented over them by the process's presenter, as the menu's "Edit Deck…" does (the live workspace;
// the Shortcuts tool of this build).
class EditorBench {
public:
    EditorBench();
    ~EditorBench();

    // The one the benchmarks run over.
    static EditorBench &running();

    // Shows the editor; the recorder of its window is made before its first frame.
    void present(bool driveFrames);
    QQuickView *window() const;
    DeckEditorController *controller() const;
    FrameRecorder *frames() const { return m_frames; }
    // When present() was called.
    double presentedAtMs() const { return m_presentedAt; }

    // The library shows every application, the Shortcuts are loaded and the deck shows its keys.
    bool loaded() const;

    // Cancels the editor through its window and waits for the window to be gone.
    bool close();

    // Calls of the application resolver on the main thread, which must stay off it.
    int resolverCallsOnMainThread() const { return m_resolverCallsOnMainThread->load(); }

private:
    class ShowWatcher;

    void writeTree();

    keyloom::testing::TemporaryXdgTree m_xdg;
    QTemporaryDir m_files;
    std::unique_ptr<DeckStore> m_store;
    DesktopAppearance m_appearance;
    std::unique_ptr<ShowWatcher> m_watcher;
    QPointer<FrameRecorder> m_frames;
    double m_presentedAt = 0;
    std::shared_ptr<std::atomic<int>> m_resolverCallsOnMainThread = std::make_shared<std::atomic<int>>(0);
};

// Google Benchmark's main: the application, then one EditorBench that `fixture` points to while the
// benchmarks run.
// One run of `once`; a run that fails ends the benchmark with its error.
template <typename Run>
std::optional<Run> runOrSkip(benchmark::State &state, std::optional<Run> (*once)(const char **))
{
    const char *error = "";
    std::optional<Run> run = once(&error);
    if (!run)
        state.SkipWithError(error);
    return run;
}

// Runs the benchmarks of the program over one EditorBench.
int benchmarkMain(int argc, char **argv);

} // namespace keyloom::bench
