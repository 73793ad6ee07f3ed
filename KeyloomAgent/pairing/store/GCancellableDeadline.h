#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

typedef struct _GCancellable GCancellable;

namespace keyloom {

// A GCancellable that cancels itself when the deadline passes, so that a blocking GLib call
// (a D-Bus peer that never answers, a prompt nobody answers) gives up instead of hanging.
class GCancellableDeadline {
public:
    explicit GCancellableDeadline(std::chrono::milliseconds timeout);
    ~GCancellableDeadline();
    GCancellableDeadline(const GCancellableDeadline &) = delete;
    GCancellableDeadline &operator=(const GCancellableDeadline &) = delete;

    GCancellable *cancellable() const { return m_cancellable; }

private:
    GCancellable *m_cancellable;
    std::mutex m_mutex;
    std::condition_variable m_finished;
    bool m_done = false;
    std::thread m_watchdog;
};

} // namespace keyloom
