#include "KeyloomAgentCore/linux/DesktopAppLauncher.h"

#include "KeyloomAgentCore/WorkspaceClient.h"
#include "KeyloomAgentCore/linux/ChildReaper.h"

#include <QCoro/QCoroFuture>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <gio/gdesktopappinfo.h>

#include <cerrno>
#include <vector>

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace keyloom {

namespace {

// gio-launch-desktop's exit code when it cannot execute the program.
constexpr int cannotExecuteStatus = 255;

int openPidfd(pid_t pid)
{
#ifdef SYS_pidfd_open
    return int(syscall(SYS_pidfd_open, pid, 0));
#else
    Q_UNUSED(pid);
    errno = ENOSYS;
    return -1;
#endif
}

// Whether the child ended within the watch because it could not be executed. A child still
// running afterwards is left to the reaper.
bool failedToStart(pid_t pid)
{
    const QDeadlineTimer deadline(launchWatchMs);
    const int pidfd = openPidfd(pid);
    int status = 0;
    pid_t ended = 0;
    if (pidfd >= 0) {
        pollfd watch{pidfd, POLLIN, 0};
        int ready = 0;
        do {
            ready = poll(&watch, 1, int(deadline.remainingTime()));
        } while (ready < 0 && errno == EINTR);
        if (ready > 0) {
            do {
                ended = waitpid(pid, &status, 0);
            } while (ended < 0 && errno == EINTR);
        }
    } else {
        while ((ended = waitpid(pid, &status, WNOHANG)) == 0 && !deadline.hasExpired())
            QThread::msleep(10);
    }
    if (ended == 0) {
        reapChildWhenItExits(pid, pidfd); // still running
        return false;
    }
    if (pidfd >= 0)
        close(pidfd);
    return ended == pid && WIFEXITED(status) && WEXITSTATUS(status) == cannotExecuteStatus;
}

void collectPid(GDesktopAppInfo *, GPid pid, gpointer pids)
{
    static_cast<std::vector<GPid> *>(pids)->push_back(pid);
}

} // namespace

DesktopLaunchResult launchDesktopEntryNow(const QString &path)
{
    GDesktopAppInfo *info = g_desktop_app_info_new_from_filename(QFile::encodeName(path).constData());
    if (!info)
        return {false, QStringLiteral("The application entry %1 cannot be read").arg(path)};

    std::vector<GPid> pids;
    GError *error = nullptr;
    // Not reaped by GLib: the agent watches the child itself, then hands it to the reaper.
    const gboolean launched = g_desktop_app_info_launch_uris_as_manager(
        info, nullptr, nullptr, GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr,
        collectPid, &pids, &error);
    g_object_unref(info);
    if (!launched) {
        const QString description = error ? QString::fromUtf8(error->message) : QString();
        g_clear_error(&error);
        if (description.isEmpty())
            return {false, std::nullopt};
        return {false, description};
    }

    // No pid when GIO activated the application over D-Bus.
    bool started = true;
    for (const GPid pid : pids)
        if (failedToStart(pid))
            started = false;
    return {started, std::nullopt};
}

QCoro::Task<bool> launchDesktopEntry(QString path)
{
    QFuture<DesktopLaunchResult> launching = QtConcurrent::run(launchDesktopEntryNow, path);
    const DesktopLaunchResult result = co_await launching;
    if (result.error)
        throw WorkspaceError(result.error->toStdString());
    co_return result.launched;
}

} // namespace keyloom
