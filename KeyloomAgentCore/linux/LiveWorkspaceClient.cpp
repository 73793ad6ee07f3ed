/*
 * Supplies the Linux functions behind WorkspaceClient::live(): finding an application's desktop
 * entry, finding its running processes, and launching it. The two lookups reject a malformed id,
 * then try its candidate ids in order, so the first one that matches wins. Launching skips that
 * resolution and passes the location straight to the launcher.
 */
#include "KeyloomAgentCore/WorkspaceClient.h"

#include "KeyloomAgentCore/linux/DBusApplicationActivator.h"
#include "KeyloomAgentCore/linux/DesktopAppIds.h"
#include "KeyloomAgentCore/linux/DesktopAppLauncher.h"
#include "KeyloomAgentCore/linux/DesktopEntry.h"
#include "KeyloomAgentCore/linux/RunningDesktopApps.h"
#include "KeyloomAgentCore/linux/X11WindowActivator.h"

namespace keyloom {

namespace {

std::optional<QString> liveUrlForApplication(const QString &bundleId)
{
    if (!isValidDesktopAppId(bundleId))
        return std::nullopt;
    for (const QString &id : desktopAppIdCandidates(bundleId))
        if (const std::optional<DesktopEntry> entry = DesktopEntry::find(id))
            return entry->path;
    return std::nullopt;
}

std::optional<RunningApplicationClient> liveRunningApplication(const QString &bundleId)
{
    if (!isValidDesktopAppId(bundleId))
        return std::nullopt;
    // One process list serves all candidate ids; an active FreshLook bypasses the recent listing.
    const QList<DesktopProcess> processes =
        WorkspaceClient::FreshLook::active() ? processesOfCurrentUser() : recentProcessesOfCurrentUser();
    for (const QString &id : desktopAppIdCandidates(bundleId)) {
        const std::optional<DesktopEntry> entry = DesktopEntry::find(id);
        // A candidate without a desktop entry is still matched, with a null entry; its window
        // class is then empty and D-Bus activation is off.
        const QList<qint64> pids = pidsOfDesktopApp(processes, id, entry ? &*entry : nullptr);
        if (pids.isEmpty())
            continue;
        const QString wmClass = entry ? entry->startupWMClass : QString();
        const bool dbusActivatable = entry && entry->dbusActivatable;
        // Captured by value because the closure outlives this call; activation uses the pids found
        // now.
        return RunningApplicationClient{[pids, wmClass, dbusActivatable, id] {
            // An X11 window first; a D-Bus activatable application can also present itself,
            // which also covers its Wayland windows.
            return activateX11Window(pids, wmClass) || (dbusActivatable && activateDBusApplication(id));
        }};
    }
    return std::nullopt;
}

QCoro::Task<bool> liveOpenApplication(const QString &location)
{
    return launchDesktopEntry(location); // takes its own copy of the location
}

} // namespace

WorkspaceClient WorkspaceClient::live()
{
    return {liveUrlForApplication, liveRunningApplication, liveOpenApplication};
}

} // namespace keyloom
