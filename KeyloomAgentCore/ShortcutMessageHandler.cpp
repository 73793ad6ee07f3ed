#include "KeyloomAgentCore/ShortcutMessageHandler.h"

#include "protocol/WireCodec.h"

namespace keyloom {

ShortcutMessageResponse ShortcutMessageResponse::from(const ShortcutRunResult &result, const QUuid &id)
{
    if (result.isOk())
        return {WireMessage<ShortcutOKPayload>{rawValue(MessageType::shortcutOK), id, {result.shortcutIdentifier}}};
    return {WireMessage<ShortcutErrorPayload>{rawValue(MessageType::shortcutError), id,
                                              {result.shortcutIdentifier, result.code, result.message}}};
}

QByteArray ShortcutMessageResponse::encoded() const
{
    return std::visit([](const auto &reply) { return WireCodec::encode(reply); }, message);
}

QCoro::Task<ShortcutMessageResponse> ShortcutMessageHandler::handle(QString shortcutIdentifier, QUuid id) const
{
    const ShortcutsRunner runner = m_runner; // the handler may be gone before the run ends
    const ShortcutRunResult result = co_await runner.run(std::move(shortcutIdentifier));
    co_return ShortcutMessageResponse::from(result, id);
}

} // namespace keyloom
