/*
 * Serves frames in turn by holding a coroutine lock while each is handled.
 */
#include "KeyloomAgentCore/ListenerServiceStub.h"

namespace keyloom {

ListenerServiceStub::ListenerServiceStub()
    : ListenerServiceStub(AppWireHandler(AppMessageHandler(AppLauncher(WorkspaceClient::live()))))
{
}

ListenerServiceStub::ListenerServiceStub(AppWireHandler appWireHandler) : m_appWireHandler(std::move(appWireHandler)) {}

QCoro::Task<std::optional<QByteArray>> ListenerServiceStub::handle(QByteArray frame)
{
    // Lives in the coroutine frame, so the turn also passes on when handling throws.
    const AsyncMutex::Lock turn = co_await m_turn.lock();
    QCoro::Task<std::optional<QByteArray>> handling = m_appWireHandler.handle(std::move(frame));
    co_return co_await std::move(handling);
}

} // namespace keyloom
