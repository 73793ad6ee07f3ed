#include "KeyloomAgentCore/AppMessageHandler.h"

#include "protocol/MessageFactory.h"
#include "protocol/WireCodec.h"

namespace keyloom {

AppMessageResponse AppMessageResponse::from(const AppLauncherOutcome &outcome, const QUuid &id)
{
    if (outcome.isOk())
        return {MessageFactory::appOK(outcome.bundleId, id)};
    return {MessageFactory::appError(outcome.bundleId, outcome.code, outcome.message, id)};
}

QByteArray AppMessageResponse::encoded() const
{
    return std::visit([](const auto &reply) { return WireCodec::encode(reply); }, message);
}

QCoro::Task<AppMessageResponse> AppMessageHandler::handleLaunch(QString bundleId, QUuid id) const
{
    const AppLauncher launcher = m_launcher; // `this` may be gone when the coroutine resumes
    QCoro::Task<AppLauncherOutcome> launching = launcher.launch(std::move(bundleId));
    const AppLauncherOutcome outcome = co_await std::move(launching);
    co_return AppMessageResponse::from(outcome, id);
}

QCoro::Task<AppMessageResponse> AppMessageHandler::handleFocus(QString bundleId, QUuid id) const
{
    const AppLauncher launcher = m_launcher;
    QCoro::Task<AppLauncherOutcome> focusing = launcher.focus(std::move(bundleId));
    const AppLauncherOutcome outcome = co_await std::move(focusing);
    co_return AppMessageResponse::from(outcome, id);
}

} // namespace keyloom
