#pragma once

#include "KeyloomAgentCore/ShortcutMessageHandler.h"

#include <QByteArray>
#include <QCoro/QCoroTask>

#include <optional>

namespace keyloom {

// One raw frame in; the reply's bytes out when the frame is a "shortcut.run", nothing otherwise.
class ShortcutWireHandler {
public:
    ShortcutWireHandler() = default;
    explicit ShortcutWireHandler(ShortcutMessageHandler handler) : m_handler(std::move(handler)) {}

    const ShortcutMessageHandler &handler() const { return m_handler; }

    // Throws DecodingError when the envelope or the request cannot be read (then nothing is run),
    // EncodingError when the reply cannot be written; never for a failed run.
    QCoro::Task<std::optional<QByteArray>> handle(QByteArray frame) const;

private:
    ShortcutMessageHandler m_handler;
};

} // namespace keyloom
