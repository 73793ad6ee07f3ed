#include "KeyloomAgentCore/linux/DesktopAppLauncher.h"

#include "KeyloomAgentCore/WorkspaceClient.h"
#include "KeyloomAgentCore/linux/ChildReaper.h"
#include "KeyloomAgentCore/linux/Pidfd.h"

#include <QCoro/QCoroFuture>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <gio/gdesktopappinfo.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace keyloom {

namespace {

// gio-launch-desktop's exit code when it cannot execute the program.
constexpr int cannotExecuteStatus = 255;
// How often the spawned process is looked at while it is still GIO's wrapper.
constexpr int execCheckMs = 1;

// Whether the process has executed the program itself: GIO starts it through its gio-launch-desktop
// wrapper, which then execs the program. False also once it has ended (its /proc entry holds no
// executable any more).
bool runsTheProgram(pid_t pid)
{
    char target[4096];
    const QByteArray link = QByteArray("/proc/") + QByteArray::number(pid) + "/exe";
    const ssize_t length = readlink(link.constData(), target, sizeof target - 1);
    if (length <= 0)
        return false;
    target[length] = '\0';
    const char *slash = strrchr(target, '/');
    return strcmp(slash ? slash + 1 : target, "gio-launch-desktop") != 0;
}

// Waits at most `ms` for the child to end and collects it when it has: true, with its status.
bool endedWithin(pid_t pid, int pidfd, int ms, int &status)
{
    if (pidfd < 0) {
        if (waitpid(pid, &status, WNOHANG) != 0)
            return true;
        QThread::msleep(ulong(ms));
        return false;
    }
    pollfd watch{pidfd, POLLIN, 0};
    int ready = 0;
    do {
        ready = poll(&watch, 1, ms);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0)
        return false;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return true;
}

// Whether the child could not execute the program. Returns as soon as the program runs (the child
// is then handed to the reaper) or the child has ended: its wrapper exits with 255 at once when the
// program cannot be executed. A child still in the wrapper after launchWatchMs counts as started.
bool failedToStart(pid_t pid)
{
    const QDeadlineTimer deadline(launchWatchMs);
    const int pidfd = pidfdOpen(pid);
    int status = 0;
    bool ended = false;
    while (!runsTheProgram(pid) && !deadline.hasExpired()) {
        if ((ended = endedWithin(pid, pidfd, execCheckMs, status)))
            break;
    }
    if (!ended) {
        reapChildWhenItExits(pid, pidfd);
        return false;
    }
    if (pidfd >= 0)
        close(pidfd);
    return WIFEXITED(status) && WEXITSTATUS(status) == cannotExecuteStatus;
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
