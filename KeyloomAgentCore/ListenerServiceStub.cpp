#include "KeyloomAgentCore/ListenerServiceStub.h"

#include <QMetaObject>

namespace keyloom {

// Awaiting a Turn takes the stub at once when it is free, else queues behind the frames before.
struct ListenerServiceStub::Turn {
    ListenerServiceStub *stub;

    bool await_ready() const
    {
        if (stub->m_busy)
            return false;
        stub->m_busy = true;
        return true;
    }
    void await_suspend(std::coroutine_handle<> waiting) const { stub->m_waiting.push_back(waiting); }
    void await_resume() const {}
};

// Hands the turn on however the frame's handling ends, exceptions included.
class ListenerServiceStub::TurnGuard {
public:
    explicit TurnGuard(ListenerServiceStub *stub) : m_stub(stub) {}
    ~TurnGuard() { m_stub->release(); }
    TurnGuard(const TurnGuard &) = delete;
    TurnGuard &operator=(const TurnGuard &) = delete;

private:
    ListenerServiceStub *m_stub;
};

ListenerServiceStub::ListenerServiceStub()
    : ListenerServiceStub(AppWireHandler(AppMessageHandler(AppLauncher(WorkspaceClient::live()))))
{
}

ListenerServiceStub::ListenerServiceStub(AppWireHandler appWireHandler) : m_appWireHandler(std::move(appWireHandler)) {}

QCoro::Task<std::optional<QByteArray>> ListenerServiceStub::handle(QByteArray frame)
{
    co_await Turn{this};
    const TurnGuard guard(this);
    QCoro::Task<std::optional<QByteArray>> handling = m_appWireHandler.handle(std::move(frame));
    co_return co_await std::move(handling);
}

void ListenerServiceStub::release()
{
    if (m_waiting.empty()) {
        m_busy = false;
        return;
    }
    // The turn passes straight to the next frame; it resumes from the event loop, not inside the
    // frame that is finishing.
    const std::coroutine_handle<> next = m_waiting.front();
    m_waiting.pop_front();
    QMetaObject::invokeMethod(this, [next] { next.resume(); }, Qt::QueuedConnection);
}

} // namespace keyloom
