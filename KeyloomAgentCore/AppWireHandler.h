#pragma once

#include "KeyloomAgentCore/AppMessageHandler.h"

#include <QByteArray>
#include <QCoro/QCoroTask>

#include <optional>

namespace keyloom {

// One raw frame in; the reply's bytes out when the frame is an "app.launch" or "app.focus",
// nothing otherwise.
class AppWireHandler {
public:
    explicit AppWireHandler(AppMessageHandler handler) : m_handler(std::move(handler)) {}

    const AppMessageHandler &handler() const { return m_handler; }

    // Throws DecodingError when the envelope or the request cannot be read (never replying to such
    // a frame), EncodingError when the reply cannot be written.
    QCoro::Task<std::optional<QByteArray>> handle(QByteArray frame) const;

private:
    AppMessageHandler m_handler;
};

} // namespace keyloom
