/*
 * Runs a system action synchronously and turns its result into an ok or error reply, using the
 * action identifier held in the result and the request's own id.
 */
#include "KeyloomAgentCore/ActionMessageHandler.h"

#include "protocol/MessageFactory.h"

namespace keyloom {

ActionMessageResponse ActionMessageResponse::from(const SystemActionResult &result, const QUuid &id)
{
    if (result.isOk())
        return {MessageFactory::actionOK(result.actionId, id)};
    return {MessageFactory::actionError(result.actionId, result.code, result.message, id)};
}

ActionMessageResponse ActionMessageHandler::handle(const QString &actionId, const QUuid &id) const
{
    return ActionMessageResponse::from(m_runner.runNow(actionId), id);
}

} // namespace keyloom
