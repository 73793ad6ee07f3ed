/*
 * Looks up application icons on a single worker thread and hands them to awaiting coroutines. A
 * lookup resolves the bundle identifier to a file, compares that file's modification time with the
 * cached one and renders only when they differ. Revision requests go through the same lookup, so
 * both share one cache.
 */
#include "KeyloomAgentCore/AppIconProvider.h"

#include "KeyloomAgentCore/IconRevision.h"
#include "KeyloomAgentCore/linux/ApplicationIcon.h"

#include <QCoro/QCoroFuture>
#include <QFileInfo>
#include <QHash>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace keyloom {

namespace {

// The desktop entry stands in for the application bundle: its file's modification time.
std::optional<QDateTime> contentModificationDate(const QString &location)
{
    const QFileInfo info(location);
    if (!info.exists())
        return std::nullopt;
    const QDateTime modified = info.lastModified();
    if (!modified.isValid())
        return std::nullopt;
    return modified;
}

} // namespace

struct AppIconProvider::State {
    Render render;
    QHash<QString, CacheEntry> cache; // touched by the worker thread only
    // Declared last so that it is destroyed first: its destructor waits for running lookups, which
    // still use render and cache.
    QThreadPool worker;                // one thread: lookups run one at a time

    explicit State(Render renderer) : render(std::move(renderer)) { worker.setMaxThreadCount(1); }

    std::optional<Icon> lookup(const QString &bundleId, const WorkspaceClient &workspace)
    {
        const std::optional<QString> location = workspace.urlForApplication(bundleId);
        if (!location)
            return std::nullopt;
        // Read before rendering: if the file changes meanwhile, the entry keeps the older time and
        // the next lookup renders again.
        const std::optional<QDateTime> date = contentModificationDate(*location);
        const auto cached = cache.constFind(bundleId);
        // Two missing times compare equal, so an icon cached without a time is served until one
        // can be read.
        if (cached != cache.constEnd() && cached->contentModificationDate == date)
            return Icon{cached->revision, cached->pngData};

        const std::optional<QByteArray> png = render(*location);
        // A failed render is not cached, so the next lookup tries again.
        if (!png || png->isEmpty())
            return std::nullopt;
        const CacheEntry entry{iconRevision(*png), *png, date};
        cache.insert(bundleId, entry);
        return Icon{entry.revision, entry.pngData};
    }
};

AppIconProvider::AppIconProvider()
    : AppIconProvider([renderer = IconThemeRenderer()](const QString &location) {
          return renderApplicationIcon(location, renderer);
      })
{
}

AppIconProvider::AppIconProvider(Render render) : m_state(std::make_unique<State>(std::move(render))) {}

// Defined here because unique_ptr needs the complete State to delete it.
AppIconProvider::~AppIconProvider() = default;

QCoro::Task<std::optional<AppIconProvider::Icon>> AppIconProvider::icon(QString bundleId, WorkspaceClient workspace)
{
    State *state = m_state.get();
    QFuture<std::optional<Icon>> looking =
        QtConcurrent::run(&state->worker, [state, bundleId, workspace] { return state->lookup(bundleId, workspace); });
    co_return co_await looking;
}

QCoro::Task<std::optional<QString>> AppIconProvider::revision(QString bundleId, WorkspaceClient workspace)
{
    QCoro::Task<std::optional<Icon>> looking = icon(std::move(bundleId), std::move(workspace));
    const std::optional<Icon> found = co_await std::move(looking);
    if (!found)
        co_return std::nullopt;
    co_return found->revision;
}

} // namespace keyloom
