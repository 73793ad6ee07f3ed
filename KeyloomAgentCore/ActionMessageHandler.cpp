#include "KeyloomAgentCore/ActionMessageHandler.h"

#include "protocol/MessageFactory.h"
#include "protocol/WireCodec.h"

namespace keyloom {

ActionMessageResponse ActionMessageResponse::from(const SystemActionResult &result, const QUuid &id)
{
    if (result.isOk())
        return {MessageFactory::actionOK(result.actionId, id)};
    return {MessageFactory::actionError(result.actionId, result.code, result.message, id)};
}

QByteArray ActionMessageResponse::encoded() const
{
    return std::visit([](const auto &reply) { return WireCodec::encode(reply); }, message);
}

ActionMessageResponse ActionMessageHandler::handle(const QString &actionId, const QUuid &id) const
{
    return ActionMessageResponse::from(m_runner.runNow(actionId), id);
}

} // namespace keyloom
