/*
 * Lets a test hold coroutines at a chosen point and release them together.
 */
#pragma once

#include <QTimer>

#include <coroutine>
#include <utility>
#include <vector>

namespace keyloom::testing {

// Holds coroutines until it is opened; they then resume from the event loop.
class Gate {
public:
    auto wait()
    {
        struct Awaiter {
            Gate *gate;
            bool await_ready() const noexcept { return gate->m_open; }
            void await_suspend(std::coroutine_handle<> waiter) { gate->m_waiters.push_back(waiter); }
            void await_resume() const noexcept {}
        };
        return Awaiter{this};
    }
    // Sets the flag first, so later waits pass straight through. The list is emptied before the
    // resumptions are queued, and each coroutine frame must live until its timer fires.
    void open()
    {
        m_open = true;
        for (auto waiter : std::exchange(m_waiters, {}))
            QTimer::singleShot(0, [waiter] { waiter.resume(); });
    }
    std::size_t waiting() const { return m_waiters.size(); }

private:
    bool m_open = false;
    std::vector<std::coroutine_handle<>> m_waiters;
};

} // namespace keyloom::testing
