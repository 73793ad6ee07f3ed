#include "KeyloomAgentCore/AppLauncher.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>

namespace keyloom {

namespace {

// Finds a running copy and activates it, off the awaiting thread: none when none runs,
// otherwise whether activation was accepted. The handle is dropped after its one call.
QFuture<std::optional<bool>> activateIfRunning(const WorkspaceClient &workspace, const QString &bundleId)
{
    return QtConcurrent::run([workspace, bundleId]() -> std::optional<bool> {
        // Whether to open or only activate is decided on what runs now: a look shared with recent
        // lookups can miss an application started a moment ago, or hold one that has just quit.
        const WorkspaceClient::FreshLook fresh;
        const std::optional<RunningApplicationClient> running = workspace.runningApplication(bundleId);
        if (!running)
            return std::nullopt;
        return running->activate();
    });
}

AppLauncherOutcome activationOutcome(const QString &bundleId, bool accepted)
{
    if (accepted)
        return AppLauncherOutcome::ok(bundleId);
    return AppLauncherOutcome::error(bundleId, AppErrorCode::focusFailed, AppLauncher::activateFailedMessage);
}

} // namespace

QCoro::Task<AppLauncherOutcome> AppLauncher::launch(QString bundleId) const
{
    // The frame owns a copy: the launcher itself may be gone when the coroutine resumes.
    const WorkspaceClient workspace = m_workspace;

    // Every awaited value is a named object: GCC 12 destroys temporaries of a co_await operand twice.
    QFuture<std::optional<bool>> activating = activateIfRunning(workspace, bundleId);
    const std::optional<bool> activated = co_await activating;
    if (activated)
        co_return activationOutcome(bundleId, *activated);

    QFuture<std::optional<QString>> locating =
        QtConcurrent::run([workspace, bundleId] { return workspace.urlForApplication(bundleId); });
    const std::optional<QString> location = co_await locating;
    if (!location)
        co_return AppLauncherOutcome::error(bundleId, AppErrorCode::notFound, notFoundMessage);

    bool launched = false;
    std::optional<QString> failure;
    try {
        QCoro::Task<bool> opening = workspace.openApplication(*location);
        launched = co_await std::move(opening);
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    } catch (...) {
        failure = launchFailedMessage;
    }
    if (failure)
        co_return AppLauncherOutcome::error(bundleId, AppErrorCode::launchFailed, failure);
    if (!launched)
        co_return AppLauncherOutcome::error(bundleId, AppErrorCode::launchFailed, launchFailedMessage);
    co_return AppLauncherOutcome::ok(bundleId);
}

QCoro::Task<AppLauncherOutcome> AppLauncher::focus(QString bundleId) const
{
    const WorkspaceClient workspace = m_workspace;
    QFuture<std::optional<bool>> activating = activateIfRunning(workspace, bundleId);
    const std::optional<bool> activated = co_await activating;
    if (!activated)
        co_return AppLauncherOutcome::error(bundleId, AppErrorCode::notFound, notRunningMessage);
    co_return activationOutcome(bundleId, *activated);
}

QCoro::Task<AppLauncherOutcome> AppLauncher::perform(AppLauncherAction action, QString bundleId) const
{
    // Copy before the first suspension, for the same reason as above.
    const AppLauncher launcher = *this;
    QCoro::Task<AppLauncherOutcome> running =
        action == AppLauncherAction::launch ? launcher.launch(std::move(bundleId)) : launcher.focus(std::move(bundleId));
    co_return co_await std::move(running);
}

} // namespace keyloom
