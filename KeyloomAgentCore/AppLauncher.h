#pragma once

#include "KeyloomAgentCore/ExecutorResult.h"
#include "KeyloomAgentCore/WorkspaceClient.h"
#include "protocol/Payloads.h"
#include "protocol/StringEnum.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace keyloom {

enum class AppLauncherAction { launch, focus };
constexpr auto enumTable(AppLauncherAction)
{
    return EnumTable<AppLauncherAction, 2>{{
        {AppLauncherAction::launch, "launch"},
        {AppLauncherAction::focus, "focus"},
    }};
}

// The result of one launch or focus request. The bundle identifier is always the one asked for.
struct AppLauncherOutcome : ExecutorResult<AppLauncherOutcome, AppErrorCode, AppErrorCode::notFound> {
    QString bundleId;

    bool operator==(const AppLauncherOutcome &) const = default;
};

// Executes "app.launch" and "app.focus": activates a running application, or opens it.
// Holds only its workspace; copies are independent.
class AppLauncher {
public:
    static inline const QString notFoundMessage = QStringLiteral("No application found for bundle identifier");
    static inline const QString notRunningMessage = QStringLiteral("Application is not running");
    static inline const QString activateFailedMessage = QStringLiteral("Failed to activate application");
    static inline const QString launchFailedMessage = QStringLiteral("Failed to launch application");

    explicit AppLauncher(WorkspaceClient workspace) : m_workspace(std::move(workspace)) {}

    const WorkspaceClient &workspace() const { return m_workspace; }

    // None of these throws. The workspace's synchronous closures run on the thread pool, so the
    // awaiting thread never blocks; the launcher may be destroyed while a call is pending.

    // Brings the application forward if it runs, else opens it.
    QCoro::Task<AppLauncherOutcome> launch(QString bundleId) const;
    // Brings the application forward only if it runs.
    QCoro::Task<AppLauncherOutcome> focus(QString bundleId) const;
    QCoro::Task<AppLauncherOutcome> perform(AppLauncherAction action, QString bundleId) const;

private:
    WorkspaceClient m_workspace;
};

} // namespace keyloom
