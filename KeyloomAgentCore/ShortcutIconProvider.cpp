/*
 * Answers icon lookups from a hash in memory and goes to the source, through QtConcurrent, only on
 * a miss or a prefetch. A miss in icon() suspends until the fetch ends, then works out the
 * revision and stores it beside the bytes, so the two can't drift apart. revision() goes through
 * icon() and so fills the same cache, while cachedPNG() sees only what earlier calls have stored.
 * The coroutines work on their own reference to the shared state and don't touch the provider once
 * they have suspended.
 */
#include "KeyloomAgentCore/ShortcutIconProvider.h"

#include "KeyloomAgentCore/IconRevision.h"
#include "KeyloomAgentCore/linux/ShortcutFolderIconSource.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent>

namespace keyloom {

namespace {

// Plain functions, not lambdas inside co_await: g++ 12 frees such lambdas' captures twice.
QFuture<std::optional<QByteArray>> fetchIconAsync(std::shared_ptr<const ShortcutIconSource> source, QString identifier)
{
    return QtConcurrent::run([source = std::move(source), identifier = std::move(identifier)] {
        return source->fetchIcon(identifier);
    });
}

QFuture<QHash<QString, QByteArray>> fetchAllIconsAsync(std::shared_ptr<const ShortcutIconSource> source)
{
    return QtConcurrent::run([source = std::move(source)] { return source->fetchAllIcons(); });
}

} // namespace

ShortcutIconProvider::ShortcutIconProvider()
    : ShortcutIconProvider(std::make_shared<ShortcutFolderIconSource>())
{
}

ShortcutIconProvider::ShortcutIconProvider(std::shared_ptr<const ShortcutIconSource> source)
    : m_state(std::make_shared<State>(State {std::move(source), {}}))
{
}

QCoro::Task<std::optional<ShortcutIconProvider::CacheEntry>> ShortcutIconProvider::icon(QString identifier)
{
    const std::shared_ptr<State> state = m_state;
    const QString key = identifier.toLower();
    if (const auto hit = state->cache.constFind(key); hit != state->cache.cend())
        co_return *hit;

    // The key had to be made before this line, which moves the identifier away. The source gets
    // the caller's spelling, not the lower-case key.
    QFuture<std::optional<QByteArray>> fetch = fetchIconAsync(state->source, std::move(identifier));
    const std::optional<QByteArray> png = co_await fetch;
    if (!png)
        co_return std::nullopt;
    const CacheEntry entry {iconRevision(*png), *png};
    state->cache.insert(key, entry); // a store made meanwhile is replaced
    co_return entry;
}

QCoro::Task<std::optional<QString>> ShortcutIconProvider::revision(QString identifier)
{
    QCoro::Task<std::optional<CacheEntry>> lookup = icon(std::move(identifier));
    const std::optional<CacheEntry> entry = co_await lookup;
    if (!entry)
        co_return std::nullopt;
    co_return entry->revision;
}

QCoro::Task<QHash<QString, QByteArray>> ShortcutIconProvider::prefetchAllIcons()
{
    const std::shared_ptr<State> state = m_state;
    QFuture<QHash<QString, QByteArray>> fetch = fetchAllIconsAsync(state->source);
    const QHash<QString, QByteArray> fetched = co_await fetch;

    QHash<QString, QByteArray> result;
    for (auto it = fetched.cbegin(); it != fetched.cend(); ++it) {
        const QString key = it.key().toLower();
        // Overwrites what icon() may have stored before, so a prefetch also refreshes entries
        // already in the cache.
        state->cache.insert(key, CacheEntry {iconRevision(it.value()), it.value()});
        result.insert(key, it.value());
        // A source key "AB" gives the result both "ab" and "AB"; a key already in lower case gives
        // one entry, as this insert replaces the one above.
        result.insert(it.key(), it.value());
    }
    co_return result;
}

std::optional<QByteArray> ShortcutIconProvider::cachedPNG(const QString &identifier) const
{
    if (const auto hit = m_state->cache.constFind(identifier.toLower()); hit != m_state->cache.cend())
        return hit->pngData;
    return std::nullopt;
}

} // namespace keyloom
