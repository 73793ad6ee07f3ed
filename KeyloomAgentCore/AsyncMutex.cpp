#include "KeyloomAgentCore/AsyncMutex.h"

#include <QTimer>

#include <utility>

namespace keyloom {

AsyncMutex::Lock::Lock(Lock &&other) noexcept : m_state(std::exchange(other.m_state, nullptr)) {}

AsyncMutex::Lock &AsyncMutex::Lock::operator=(Lock &&other) noexcept
{
    if (this != &other) {
        unlock();
        m_state = std::exchange(other.m_state, nullptr);
    }
    return *this;
}

AsyncMutex::Lock::~Lock()
{
    unlock();
}

void AsyncMutex::Lock::unlock()
{
    if (const std::shared_ptr<State> state = std::exchange(m_state, nullptr))
        release(*state);
}

bool AsyncMutex::Awaiter::await_ready() noexcept
{
    if (m_state->locked)
        return false;
    m_state->locked = true;
    return true;
}

void AsyncMutex::Awaiter::await_suspend(std::coroutine_handle<> waiter)
{
    m_state->waiters.push_back(waiter);
}

void AsyncMutex::release(State &state)
{
    if (state.waiters.empty()) {
        state.locked = false;
        return;
    }
    // The lock passes straight to the next waiter, so nobody can slip in before it. It resumes from
    // the event loop rather than inside the releasing coroutine's stack.
    const std::coroutine_handle<> next = state.waiters.front();
    state.waiters.pop_front();
    QTimer::singleShot(0, [next] { next.resume(); });
}

} // namespace keyloom
