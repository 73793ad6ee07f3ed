#pragma once

#include "KeyloomAgentCore/AppLauncher.h"
#include "KeyloomAgentCore/ExecutorResponse.h"
#include "protocol/Payloads.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUuid>

namespace keyloom {

// The reply to one "app.launch" or "app.focus": "app.ok" or "app.error".
struct AppMessageResponse : ExecutorResponse<AppOKPayload, AppErrorPayload> {
    // The reply to the request `id` that produced `outcome`.
    static AppMessageResponse from(const AppLauncherOutcome &outcome, const QUuid &id);

    bool operator==(const AppMessageResponse &) const = default;
};

// A bundle identifier and a request id in, the reply message out.
class AppMessageHandler {
public:
    explicit AppMessageHandler(AppLauncher launcher) : m_launcher(std::move(launcher)) {}

    const AppLauncher &launcher() const { return m_launcher; }

    QCoro::Task<AppMessageResponse> handleLaunch(QString bundleId, QUuid id) const;
    QCoro::Task<AppMessageResponse> handleFocus(QString bundleId, QUuid id) const;

private:
    AppLauncher m_launcher;
};

} // namespace keyloom
