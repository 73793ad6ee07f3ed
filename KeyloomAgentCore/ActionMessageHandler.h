#pragma once

#include "KeyloomAgentCore/ExecutorResponse.h"
#include "KeyloomAgentCore/SystemActionRunner.h"
#include "protocol/Payloads.h"

#include <QString>
#include <QUuid>

namespace keyloom {

// The reply to one "action.run": "action.ok" or "action.error".
struct ActionMessageResponse : ExecutorResponse<ActionOKPayload, ActionErrorPayload> {
    // The reply to the request `id` that produced `result`.
    static ActionMessageResponse from(const SystemActionResult &result, const QUuid &id);

    bool operator==(const ActionMessageResponse &) const = default;
};

// An action identifier and a request id in, the reply message out.
class ActionMessageHandler {
public:
    ActionMessageHandler() = default; // the default runner
    explicit ActionMessageHandler(SystemActionRunner runner) : m_runner(std::move(runner)) {}

    const SystemActionRunner &runner() const { return m_runner; }

    // Runs the action on the calling thread, which waits for the audio server: not for the main
    // thread (there, await runner().run() and build the reply with ActionMessageResponse::from).
    ActionMessageResponse handle(const QString &actionId, const QUuid &id) const;

private:
    SystemActionRunner m_runner;
};

} // namespace keyloom
