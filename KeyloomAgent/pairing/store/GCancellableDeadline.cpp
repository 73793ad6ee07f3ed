/*
 * A watchdog thread waits on a condition variable and cancels the cancellable only if the time-out
 * passes before the destructor sets the done flag.
 */
#include "KeyloomAgent/pairing/store/GCancellableDeadline.h"

#include <gio/gio.h>

namespace keyloom {

GCancellableDeadline::GCancellableDeadline(std::chrono::milliseconds timeout)
    : m_cancellable(g_cancellable_new())
{
    m_watchdog = std::thread([this, timeout] {
        std::unique_lock lock(m_mutex);
        if (!m_finished.wait_for(lock, timeout, [this] { return m_done; }))
            g_cancellable_cancel(m_cancellable);
    });
}

GCancellableDeadline::~GCancellableDeadline()
{
    {
        std::lock_guard lock(m_mutex);
        m_done = true;
    }
    m_finished.notify_all();
    // Join before the unref, because the thread may still be cancelling the object.
    m_watchdog.join();
    g_object_unref(m_cancellable);
}

} // namespace keyloom
