#pragma once

#include "KeyloomAgentCore/ExecutorResponse.h"
#include "KeyloomAgentCore/ShortcutsRunner.h"
#include "protocol/Payloads.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUuid>

namespace keyloom {

// The reply to one "shortcut.run": "shortcut.ok" or "shortcut.error".
struct ShortcutMessageResponse : ExecutorResponse<ShortcutOKPayload, ShortcutErrorPayload> {
    // The reply to the request `id` that produced `result`.
    static ShortcutMessageResponse from(const ShortcutRunResult &result, const QUuid &id);

    bool operator==(const ShortcutMessageResponse &) const = default;
};

// A Shortcut identifier and a request id in, the reply message out.
class ShortcutMessageHandler {
public:
    ShortcutMessageHandler() = default; // the default runner
    explicit ShortcutMessageHandler(ShortcutsRunner runner) : m_runner(std::move(runner)) {}

    const ShortcutsRunner &runner() const { return m_runner; }

    // Never throws.
    QCoro::Task<ShortcutMessageResponse> handle(QString shortcutIdentifier, QUuid id) const;

private:
    ShortcutsRunner m_runner;
};

} // namespace keyloom
