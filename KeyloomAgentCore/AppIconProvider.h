#pragma once

#include "KeyloomAgentCore/WorkspaceClient.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace keyloom {

// Application icons as 128 × 128 PNG with their revisions (iconRevision of the bytes), cached per
// bundle identifier and rendered again only when the application's desktop entry has been
// modified. Lookups run one at a time on the provider's own worker thread, never on the caller's;
// callers await them. Destroying the provider waits for a lookup in progress.
class AppIconProvider {
public:
    struct CacheEntry {
        QString revision;
        QByteArray pngData;
        // The entry file's modification time when the icon was rendered; none when unreadable.
        std::optional<QDateTime> contentModificationDate;
        bool operator==(const CacheEntry &) const = default;
    };

    struct Icon {
        QString revision;
        QByteArray pngData;
        bool operator==(const Icon &) const = default;
    };

    // Renders the application at a location (a desktop entry's path) as PNG bytes, or none.
    // Called on the provider's worker thread.
    using Render = std::function<std::optional<QByteArray>(const QString &location)>;

    // The entry's Icon through the icon theme (IconThemeRenderer with its defaults).
    AppIconProvider();
    explicit AppIconProvider(Render render);
    ~AppIconProvider();
    AppIconProvider(const AppIconProvider &) = delete;
    AppIconProvider &operator=(const AppIconProvider &) = delete;

    // Only the workspace's urlForApplication is used, on the worker thread.
    QCoro::Task<std::optional<QString>> revision(QString bundleId, WorkspaceClient workspace);
    QCoro::Task<std::optional<Icon>> icon(QString bundleId, WorkspaceClient workspace);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace keyloom
