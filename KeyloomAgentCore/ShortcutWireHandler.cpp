/*
 * Answers raw frames in two steps: the envelope alone decides whether the frame is meant for this
 * handler, and only then is the payload decoded. Frames of another type therefore leave before the
 * payload decoder could throw on them. The reply carries the id read from the envelope.
 */
#include "KeyloomAgentCore/ShortcutWireHandler.h"

#include "KeyloomAgentCore/IncomingWireEnvelope.h"
#include "protocol/WireCodec.h"

namespace keyloom {

QCoro::Task<std::optional<QByteArray>> ShortcutWireHandler::handle(QByteArray frame) const
{
    const ShortcutsRunner runner = m_handler.runner(); // the handler may be gone before the run ends
    const IncomingWireEnvelope envelope = IncomingWireEnvelope::read(frame);
    if (envelope.type != rawValue(MessageType::shortcutRun))
        co_return std::nullopt;
    const WireMessage<ShortcutRunPayload> request = WireCodec::decode<ShortcutRunPayload>(frame);
    const ShortcutRunResult result = co_await runner.run(request.payload.shortcutIdentifier);
    co_return ShortcutMessageResponse::from(result, envelope.id).encoded();
}

} // namespace keyloom
