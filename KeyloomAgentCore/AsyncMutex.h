#pragma once

// QCoro's wrapper rather than <coroutine>: moc cannot read the standard header.
#include <qcoro/coroutine.h>

#include <deque>
#include <memory>

namespace keyloom {

// A mutex for coroutines on one thread: `co_await mutex.lock()` suspends until every earlier holder
// has let go, in the order they asked, without blocking the thread. The lock is released when the
// returned Lock is destroyed; the next waiter then resumes from the event loop. A Lock may outlive
// its mutex.
class AsyncMutex {
    struct State {
        bool locked = false;
        std::deque<std::coroutine_handle<>> waiters;
    };

public:
    class Lock {
    public:
        Lock() = default;
        Lock(Lock &&other) noexcept;
        Lock &operator=(Lock &&other) noexcept;
        Lock(const Lock &) = delete;
        Lock &operator=(const Lock &) = delete;
        ~Lock();

        bool ownsLock() const { return m_state != nullptr; }
        void unlock();

    private:
        friend class AsyncMutex;
        explicit Lock(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        std::shared_ptr<State> m_state;
    };

    class Awaiter {
    public:
        bool await_ready() noexcept;
        void await_suspend(std::coroutine_handle<> waiter);
        Lock await_resume() noexcept { return Lock(m_state); }

    private:
        friend class AsyncMutex;
        explicit Awaiter(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        std::shared_ptr<State> m_state;
    };

    AsyncMutex() : m_state(std::make_shared<State>()) {}
    AsyncMutex(const AsyncMutex &) = delete;
    AsyncMutex &operator=(const AsyncMutex &) = delete;

    [[nodiscard]] Awaiter lock() { return Awaiter(m_state); }
    bool isLocked() const { return m_state->locked; }
    // Coroutines waiting for the lock, the holder not counted.
    std::size_t waiting() const { return m_state->waiters.size(); }

private:
    static void release(State &state);

    std::shared_ptr<State> m_state;
};

} // namespace keyloom
