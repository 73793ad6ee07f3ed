/*
 * Turns the outcome of one Shortcut run into its reply: handle() awaits the runner, then from()
 * chooses the ok or the error message by isOk() and passes the request's id unchanged into
 * whichever it builds.
 */
#include "KeyloomAgentCore/ShortcutMessageHandler.h"

#include "protocol/MessageFactory.h"

namespace keyloom {

ShortcutMessageResponse ShortcutMessageResponse::from(const ShortcutRunResult &result, const QUuid &id)
{
    if (result.isOk())
        return {MessageFactory::shortcutOK(result.shortcutIdentifier, id)};
    return {MessageFactory::shortcutError(result.shortcutIdentifier, result.code, result.message, id)};
}

QCoro::Task<ShortcutMessageResponse> ShortcutMessageHandler::handle(QString shortcutIdentifier, QUuid id) const
{
    const ShortcutsRunner runner = m_runner; // the handler may be gone before the run ends
    const ShortcutRunResult result = co_await runner.run(std::move(shortcutIdentifier));
    co_return ShortcutMessageResponse::from(result, id);
}

} // namespace keyloom
