#pragma once

#include "KeyloomAgentCore/ShortcutsRunner.h"
#include "protocol/Payloads.h"
#include "protocol/WireMessage.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QUuid>

#include <variant>

namespace keyloom {

// The reply to one "shortcut.run": "shortcut.ok" or "shortcut.error".
struct ShortcutMessageResponse {
    std::variant<WireMessage<ShortcutOKPayload>, WireMessage<ShortcutErrorPayload>> message;

    // The reply to the request `id` that produced `result`.
    static ShortcutMessageResponse from(const ShortcutRunResult &result, const QUuid &id);

    bool isOk() const { return message.index() == 0; }
    const WireMessage<ShortcutOKPayload> *ok() const { return std::get_if<0>(&message); }
    const WireMessage<ShortcutErrorPayload> *error() const { return std::get_if<1>(&message); }

    // WireCodec::encode of the message held. Throws EncodingError.
    QByteArray encoded() const;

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
