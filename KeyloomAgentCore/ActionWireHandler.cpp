/*
 * Checks a raw frame's envelope type first, so a frame of another type yields nothing before its
 * payload is decoded; the reply carries the id read from the envelope.
 */
#include "KeyloomAgentCore/ActionWireHandler.h"

#include "KeyloomAgentCore/IncomingWireEnvelope.h"
#include "protocol/WireCodec.h"

namespace keyloom {

std::optional<QByteArray> ActionWireHandler::handle(const QByteArray &frame) const
{
    const IncomingWireEnvelope envelope = IncomingWireEnvelope::read(frame);
    if (envelope.type != rawValue(MessageType::actionRun))
        return std::nullopt;
    const WireMessage<ActionRunPayload> request = WireCodec::decode<ActionRunPayload>(frame);
    return m_handler.handle(request.payload.actionId, envelope.id).encoded();
}

} // namespace keyloom
