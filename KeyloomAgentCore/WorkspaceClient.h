#pragma once

#include "KeyloomAgentCore/RunningApplicationClient.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

namespace keyloom {

// A failure of a workspace operation; what() is its description, reported as is.
class WorkspaceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The operations the agent needs of the desktop's applications, as replaceable closures. A bundle
// identifier is an application's desktop-file ID without ".desktop", compared exactly; a location is
// the path of its desktop entry.
//
// The closures may be called from any thread. The live ones read desktop entries, /proc and the X
// server on the calling thread, so call them off the main thread.
struct WorkspaceClient {
    // The location of the application with this bundle identifier, or none when it is not installed.
    std::function<std::optional<QString>(const QString &bundleId)> urlForApplication;
    // A handle on a running application with this bundle identifier, or none when none runs. The
    // live one shares one look at the running processes among the lookups of the last moment (the
    // decks ask about every key at once), except under a FreshLook.
    std::function<std::optional<RunningApplicationClient>(const QString &bundleId)> runningApplication;
    // Opens the application at this location; true when the platform reports a launched
    // application. May throw (WorkspaceError or another std::exception) with a description.
    // Implementations take the location by value: the coroutine outlives the call.
    std::function<QCoro::Task<bool>(const QString &location)> openApplication;

    // Backed by XDG desktop entries (GIO), /proc and the X11 window manager.
    static WorkspaceClient live();

    // While one lives on a thread, runningApplication called on that thread looks at what runs now
    // instead of sharing a recent look: for a lookup that decides what to do, such as whether to
    // open an application or bring it forward.
    class FreshLook {
    public:
        FreshLook() { ++depth(); }
        ~FreshLook() { --depth(); }
        FreshLook(const FreshLook &) = delete;
        FreshLook &operator=(const FreshLook &) = delete;

        static bool active() { return depth() > 0; }

    private:
        static int &depth()
        {
            thread_local int nested = 0;
            return nested;
        }
    };

    // The identifiers among `among` for which urlForApplication gives a location; one call per
    // element, in order.
    template <typename Ids>
    QSet<QString> installedBundleIds(const Ids &among) const
    {
        return answering(among, urlForApplication);
    }

    // The identifiers among `among` for which runningApplication gives a handle; one call per
    // element, in order.
    template <typename Ids>
    QSet<QString> runningBundleIds(const Ids &among) const
    {
        return answering(among, runningApplication);
    }

private:
    template <typename Ids, typename Lookup>
    static QSet<QString> answering(const Ids &among, const Lookup &lookup)
    {
        QSet<QString> found;
        for (const auto &id : among)
            if (lookup(id))
                found.insert(id);
        return found;
    }
};

} // namespace keyloom
