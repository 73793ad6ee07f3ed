#pragma once

#include "KeyloomAgentCore/AppWireHandler.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>

#include <coroutine>
#include <deque>
#include <optional>

namespace keyloom {

// Forwards raw frames to an AppWireHandler, one frame at a time: a frame handed over while another
// is being served waits for that one's reply. Lives on one thread (the one that made it, which runs
// an event loop); keep it alive while calls are pending.
class ListenerServiceStub : public QObject {
    Q_OBJECT

public:
    // With the live workspace.
    ListenerServiceStub();
    explicit ListenerServiceStub(AppWireHandler appWireHandler);

    const AppWireHandler &appWireHandler() const { return m_appWireHandler; }

    // AppWireHandler::handle's result and exceptions, unchanged.
    QCoro::Task<std::optional<QByteArray>> handle(QByteArray frame);

private:
    struct Turn;
    class TurnGuard;

    void release();

    AppWireHandler m_appWireHandler;
    bool m_busy = false;
    std::deque<std::coroutine_handle<>> m_waiting;
};

} // namespace keyloom
