#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace keyloom {

// What one launch through GIO came to: launched, or not, with GIO's description when it refused.
struct DesktopLaunchResult {
    bool launched = false;
    std::optional<QString> error;
};

// How long a freshly launched process may stay in GIO's wrapper before it counts as started.
inline constexpr int launchWatchMs = 500;

// Launches the desktop entry at `path` with g_desktop_app_info_launch_uris_as_manager, and returns
// as soon as each spawned process has executed the program (or has ended). GIO reports success even
// when the program cannot be executed: its gio-launch-desktop wrapper then exits with 255 at once.
// Such an exit is not a launch; any other exit, or a process running the program, is. Children still
// running are handed to the reaper. Blocks: call it off the main thread.
DesktopLaunchResult launchDesktopEntryNow(const QString &path);

// The same on the thread pool. True when launched; false when the program did not start; throws
// WorkspaceError with GIO's description when GIO refused.
QCoro::Task<bool> launchDesktopEntry(QString path);

} // namespace keyloom
