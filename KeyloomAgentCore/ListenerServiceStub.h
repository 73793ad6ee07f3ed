#pragma once

#include "KeyloomAgentCore/AppWireHandler.h"
#include "KeyloomAgentCore/AsyncMutex.h"

#include <QByteArray>
#include <QCoro/QCoroTask>

#include <optional>

namespace keyloom {

// Forwards raw frames to an AppWireHandler, one frame at a time: a frame handed over while another
// is being served waits for that one's reply. Lives on one thread (the one that made it, which runs
// an event loop); keep it alive while calls are pending.
class ListenerServiceStub {
public:
    // With the live workspace.
    ListenerServiceStub();
    explicit ListenerServiceStub(AppWireHandler appWireHandler);

    const AppWireHandler &appWireHandler() const { return m_appWireHandler; }

    // AppWireHandler::handle's result and exceptions, unchanged.
    QCoro::Task<std::optional<QByteArray>> handle(QByteArray frame);

private:
    AppWireHandler m_appWireHandler;
    AsyncMutex m_turn;
};

} // namespace keyloom
