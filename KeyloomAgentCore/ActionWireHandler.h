#pragma once

#include "KeyloomAgentCore/ActionMessageHandler.h"

#include <QByteArray>

#include <optional>

namespace keyloom {

// One raw frame in; the reply's bytes out when the frame is an "action.run", nothing otherwise.
class ActionWireHandler {
public:
    ActionWireHandler() = default;
    explicit ActionWireHandler(ActionMessageHandler handler) : m_handler(std::move(handler)) {}

    const ActionMessageHandler &handler() const { return m_handler; }

    // Throws DecodingError when the envelope or the request cannot be read, EncodingError when
    // the reply cannot be written. Runs the action on the calling thread, like
    // ActionMessageHandler::handle.
    std::optional<QByteArray> handle(const QByteArray &frame) const;

private:
    ActionMessageHandler m_handler;
};

} // namespace keyloom
