#pragma once

#include "KeyloomAgentCore/ShortcutIconSource.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>

#include <memory>
#include <optional>

namespace keyloom {

// Shortcut icons as 128 × 128 PNG with their revisions, cached under the identifier in lower case
// so that any letter case finds them. Used from one thread (the main thread): the cache is touched
// only there, while the source's file reads and rendering run on a worker thread. Entries are never
// invalidated; a changed icon shows once the provider is made anew.
class ShortcutIconProvider {
public:
    struct CacheEntry {
        QString revision; // iconRevision of pngData
        QByteArray pngData;

        bool operator==(const CacheEntry &) const = default;
    };

    // Icons from the Shortcut files of the keyloom-shortcuts tool.
    ShortcutIconProvider();
    explicit ShortcutIconProvider(std::shared_ptr<const ShortcutIconSource> source);
    ShortcutIconProvider(const ShortcutIconProvider &) = delete;
    ShortcutIconProvider &operator=(const ShortcutIconProvider &) = delete;

    // A cache hit, else one fetch; nothing is cached when there is no icon, so the next call tries
    // again. Never throws.
    QCoro::Task<std::optional<CacheEntry>> icon(QString identifier);
    QCoro::Task<std::optional<QString>> revision(QString identifier);

    // Fetches every icon at once and caches each; the result holds each icon under its identifier
    // in lower case and as the source spells it. Never throws.
    QCoro::Task<QHash<QString, QByteArray>> prefetchAllIcons();

    // The cached bytes for an identifier in any letter case; never fetches.
    std::optional<QByteArray> cachedPNG(const QString &identifier) const;

private:
    struct State {
        std::shared_ptr<const ShortcutIconSource> source;
        QHash<QString, CacheEntry> cache;
    };
    // Shared with the operations in flight, which may end after the provider is gone.
    std::shared_ptr<State> m_state;
};

} // namespace keyloom
