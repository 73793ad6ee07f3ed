/*
 * Routes a raw frame by its envelope type: launch and focus requests are decoded, handled and
 * answered with encoded bytes, while other types yield nothing and their payload is never decoded.
 */
#include "KeyloomAgentCore/AppWireHandler.h"

#include "KeyloomAgentCore/IncomingWireEnvelope.h"
#include "protocol/WireCodec.h"

namespace keyloom {

QCoro::Task<std::optional<QByteArray>> AppWireHandler::handle(QByteArray frame) const
{
    const AppMessageHandler handler = m_handler; // `this` may be gone when the coroutine resumes
    const IncomingWireEnvelope envelope = IncomingWireEnvelope::read(frame);
    const bool isLaunch = envelope.type == rawValue(MessageType::appLaunch);
    if (!isLaunch && envelope.type != rawValue(MessageType::appFocus))
        co_return std::nullopt;

    // Both requests share one payload type, so isLaunch alone decides which handler call follows.
    const WireMessage<AppActionPayload> request = WireCodec::decode<AppActionPayload>(frame);
    QCoro::Task<AppMessageResponse> handling = isLaunch ? handler.handleLaunch(request.payload.bundleId, envelope.id)
                                                        : handler.handleFocus(request.payload.bundleId, envelope.id);
    const AppMessageResponse response = co_await std::move(handling);
    co_return response.encoded();
}

} // namespace keyloom
