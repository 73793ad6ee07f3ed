/*
 * Turns launch and focus requests into reply messages. Both entry points feed one shared
 * coroutine, which awaits the launcher's outcome and then maps it to an ok or error message under
 * the request's id.
 */
#include "KeyloomAgentCore/AppMessageHandler.h"

#include "protocol/MessageFactory.h"

namespace keyloom {

namespace {

// The launcher is a copy: the handler may be gone when the coroutine resumes.
QCoro::Task<AppMessageResponse> reply(AppLauncher launcher, AppLauncherAction action, QString bundleId, QUuid id)
{
    QCoro::Task<AppLauncherOutcome> running = launcher.perform(action, std::move(bundleId));
    const AppLauncherOutcome outcome = co_await std::move(running);
    co_return AppMessageResponse::from(outcome, id);
}

} // namespace

AppMessageResponse AppMessageResponse::from(const AppLauncherOutcome &outcome, const QUuid &id)
{
    if (outcome.isOk())
        return {MessageFactory::appOK(outcome.bundleId, id)};
    return {MessageFactory::appError(outcome.bundleId, outcome.code, outcome.message, id)};
}

QCoro::Task<AppMessageResponse> AppMessageHandler::handleLaunch(QString bundleId, QUuid id) const
{
    // Not a coroutine itself: the launcher is copied into the frame of reply during this call, so
    // nothing reads `this` after it returns.
    return reply(m_launcher, AppLauncherAction::launch, std::move(bundleId), id);
}

QCoro::Task<AppMessageResponse> AppMessageHandler::handleFocus(QString bundleId, QUuid id) const
{
    return reply(m_launcher, AppLauncherAction::focus, std::move(bundleId), id);
}

} // namespace keyloom
