/*
 * Runs the deck operations as jobs on a pool of one thread and hands each result back to the
 * awaiting coroutine. The jobs hold copies of the operations object, the workspace client and the
 * shared write counter. The counter goes up when a write job ends, and the cached form of
 * runningBundleIds() compares it to tell whether an earlier answer still holds. A snapshot filters
 * its deck on the worker and then awaits the icon revisions in the coroutine, outside the worker.
 */
#include "KeyloomAgent/decks/DeckStore.h"

#include "KeyloomAgent/decks/DeckValidation.h"

#include "KeyloomAgentCore/RunOnPool.h"

#include "protocol/DeckTemplateFilter.h"



#include <algorithm>
#include <utility>

namespace keyloom {

namespace {

// The predicate owns its copy of the client, because the job that calls it runs later, on another
// thread. An application the workspace cannot locate counts as not installed.
DeckTemplateFilter::BundlePredicate installedTest(WorkspaceClient workspace)
{
    return [workspace = std::move(workspace)](const QString &bundleId) {
        return DeckStore::isInstalled(bundleId, workspace);
    };
}

DeckTemplateFilter::BundlePredicate runningTest(WorkspaceClient workspace)
{
    return [workspace = std::move(workspace)](const QString &bundleId) {
        // With no runningApplication set in the client, no application counts as running.
        return workspace.runningApplication && workspace.runningApplication(bundleId).has_value();
    };
}

// Gives the prefetch the Task<void> shape that DeckIconSources asks for. The provider is held by
// pointer and must live until this task ends.
QCoro::Task<void> prefetchDroppingResult(ShortcutIconProvider *provider)
{
    co_await provider->prefetchAllIcons();
}

QStringList runningIdsOfServedDecks(const DeckStoreOperations &operations, const WorkspaceClient &workspace)
{
    const DeckTemplateFilter::BundlePredicate installed = installedTest(workspace);
    const DeckTemplateFilter::BundlePredicate running = runningTest(workspace);
    // Repeats across decks are kept: running applications A and B on one deck and B and C on the
    // next give A, B, B, C.
    QStringList ids;
    for (const DeckTemplate &deck : operations.servedDecks(installed)) {
        for (const DeckTile &tile : DeckTemplateFilter::filterInstalled(deck, installed)) {
            if (tile.kind == DeckTileKind::app && !tile.bundleId.isEmpty() && running(tile.bundleId))
                ids.append(tile.bundleId);
        }
    }
    return ids;
}

// Counts a write when it ends, whichever way.
class WriteCounter {
public:
    explicit WriteCounter(std::shared_ptr<std::atomic<quint64>> writes)
        : m_writes(std::move(writes))
    {
    }
    // Also runs while an exception unwinds, since a write that throws may already have changed
    // something on disk. The count is up before the job's result reaches the awaiting caller.
    ~WriteCounter() { ++*m_writes; }
    // A copy would count the same write a second time.
    WriteCounter(const WriteCounter &) = delete;
    WriteCounter &operator=(const WriteCounter &) = delete;

private:
    std::shared_ptr<std::atomic<quint64>> m_writes;
};

} // namespace

DeckStore::DeckStore(std::optional<QString> storagePath)
    : DeckStore(storagePath ? DeckStorageLocation::forFile(*storagePath) : DeckStorageLocation::standard())
{
}

DeckStore::DeckStore(DeckStorageLocation location)
    : m_operations(std::move(location))
{
    // One thread: the store's operations run one after another, in the order they were asked for.
    m_worker.setObjectName(QStringLiteral("DeckStore"));
    m_worker.setMaxThreadCount(1);
    // A negative expiry keeps the idle thread alive, so it is not ended and started again between
    // operations.
    m_worker.setExpiryTimeout(-1);
}

DeckStore::~DeckStore()
{
    // Blocks until the running and the queued jobs are done, so a save already handed to the
    // worker is still carried out.
    m_worker.waitForDone();
}

// The task's result type follows the function's own, so a job without a result gives Task<void>.
// The function runs after this call has returned and must therefore own what it uses.
template <typename Function>
auto DeckStore::onWorker(Function function) -> QCoro::Task<decltype(function())>
{
    return runOnPool(&m_worker, std::move(function));
}

bool DeckStore::isInstalled(const QString &bundleId, const WorkspaceClient &workspace)
{
    return workspace.urlForApplication && workspace.urlForApplication(bundleId).has_value();
}

DeckTemplate DeckStore::validate(const DeckTemplate &deck)
{
    return DeckValidation::validate(deck);
}

DeckTemplate DeckStore::normalize(const DeckTemplate &deck, const WorkspaceClient &workspace)
{
    return DeckValidation::normalize(deck, installedTest(workspace));
}

QCoro::Task<void> DeckStore::prepareStorage(WorkspaceClient workspace)
{
    // The captures are copies, and the counter is shared, so the job does not reach into the
    // DeckStore object from the worker thread.
    const auto job = [operations = m_operations, writes = m_writes, installed = installedTest(std::move(workspace))] {
        const WriteCounter counted(writes);
        operations.prepareStorage(installed);
    };
    co_await onWorker(job);
}

QCoro::Task<void> DeckStore::writeDecks(qint64 version, QList<DeckTemplate> decks)
{
    const auto job = [operations = m_operations, writes = m_writes, version, decks = std::move(decks)] {
        const WriteCounter counted(writes);
        operations.writeDecks(version, decks);
    };
    co_await onWorker(job);
}

QCoro::Task<DeckTemplate> DeckStore::deck(DeckCategoryID category, WorkspaceClient workspace)
{
    const auto job = [operations = m_operations, category, installed = installedTest(std::move(workspace))] {
        return operations.deck(category, installed);
    };
    co_return co_await onWorker(job);
}

QCoro::Task<void> DeckStore::saveDeck(DeckTemplate deck, DeckCategoryID category, WorkspaceClient workspace)
{
    // Reading the file, replacing one deck and writing it back are a single job. No other
    // operation of this store can come between them, so two saves of different categories queued
    // together both survive.
    const auto job = [operations = m_operations, writes = m_writes, deck = std::move(deck), category,
                       installed = installedTest(std::move(workspace))] {
        const WriteCounter counted(writes);
        operations.saveDeck(deck, category, installed);
    };
    co_await onWorker(job);
}

QCoro::Task<DeckTemplate> DeckStore::resetDeck(DeckCategoryID category, WorkspaceClient workspace)
{
    const auto job = [operations = m_operations, writes = m_writes, category,
                      installed = installedTest(std::move(workspace))] {
        const WriteCounter counted(writes);
        return operations.resetDeck(category, installed);
    };
    co_return co_await onWorker(job);
}

QCoro::Task<QList<DeckTemplate>> DeckStore::defaultDecks(WorkspaceClient workspace)
{
    // Reads no file, but fitting the decks asks the workspace about applications, which belongs
    // off the main thread.
    const auto job = [installed = installedTest(std::move(workspace))] {
        return DeckStoreOperations::defaultDecks(installed);
    };
    co_return co_await onWorker(job);
}

QCoro::Task<QList<DeckTemplate>> DeckStore::completedDecks(QList<DeckTemplate> decks, WorkspaceClient workspace)
{
    const auto job = [decks = std::move(decks), installed = installedTest(std::move(workspace))] {
        return DeckStoreOperations::completedDecks(decks, installed);
    };
    co_return co_await onWorker(job);
}

QCoro::Task<std::optional<QList<DeckTemplate>>> DeckStore::readStoredDecks()
{
    const auto job = [operations = m_operations] { return operations.readStoredDecks(); };
    co_return co_await onWorker(job);
}

QCoro::Task<QList<DeckTemplate>> DeckStore::servedDecks(WorkspaceClient workspace)
{
    const auto job = [operations = m_operations, installed = installedTest(std::move(workspace))] {
        return operations.servedDecks(installed);
    };
    co_return co_await onWorker(job);
}

// The sources keep plain pointers to both providers. A lambda that was itself a coroutine would
// read its captures from the lambda object after suspending, so that object would have to live
// until the task ended; these use their captures before they return.
DeckIconSources DeckStore::iconSources(AppIconProvider &iconProvider, ShortcutIconProvider &shortcutIconProvider,
                                       WorkspaceClient workspace)
{
    // Plain lambdas that hand back the providers' tasks: nothing of theirs has to outlive the call.
    return DeckIconSources{
        [apps = &iconProvider, workspace = std::move(workspace)](QString bundleId) {
            // The client is not moved out, as this lambda is called once for each application
            // tile.
            return apps->revision(std::move(bundleId), workspace);
        },
        [shortcuts = &shortcutIconProvider] { return prefetchDroppingResult(shortcuts); },
        [shortcuts = &shortcutIconProvider](QString identifier) { return shortcuts->revision(std::move(identifier)); },
    };
}

QCoro::Task<QList<DeckSnapshotPayload>> DeckStore::decksSnapshot(WorkspaceClient workspace,
                                                                 AppIconProvider &iconProvider,
                                                                 ShortcutIconProvider &shortcutIconProvider)
{
    // No coroutine itself: the references are turned into sources before the call, and the inner
    // coroutine owns its parameters.
    return decksSnapshot(workspace, iconSources(iconProvider, shortcutIconProvider, workspace));
}

QCoro::Task<DeckSnapshotPayload> DeckStore::snapshot(DeckTemplate deck, WorkspaceClient workspace,
                                                     AppIconProvider &iconProvider,
                                                     ShortcutIconProvider &shortcutIconProvider)
{
    // The client is copied for both arguments, because their order of evaluation is unspecified
    // and a move into one could empty it for the other.
    return snapshot(std::move(deck), workspace, iconSources(iconProvider, shortcutIconProvider, workspace));
}

QCoro::Task<QList<DeckSnapshotPayload>> DeckStore::decksSnapshot(WorkspaceClient workspace, DeckIconSources icons)
{
    // Read once: a save during the icon lookups does not change this snapshot.
    const QList<DeckTemplate> decks = co_await servedDecks(workspace);
    // Each deck is awaited before the next one starts, which keeps the payloads in the order of
    // the decks. Each deck with a Shortcut tile asks for its own prefetch.
    QList<DeckSnapshotPayload> snapshots;
    snapshots.reserve(decks.size());
    for (const DeckTemplate &deck : decks)
        snapshots.append(co_await snapshot(deck, workspace, icons));
    co_return snapshots;
}

QCoro::Task<DeckSnapshotPayload> DeckStore::snapshot(DeckTemplate deck, WorkspaceClient workspace,
                                                     DeckIconSources icons)
{
    // Both predicates ask the workspace, so the filtering runs on the worker. The icon lookups
    // below do not occupy it, and other store operations can run meanwhile.
    const auto job = [deck = std::move(deck), workspace] {
        return DeckTemplateFilter::makeDeckSnapshot(deck, installedTest(workspace), runningTest(workspace));
    };
    DeckSnapshotPayload payload = co_await onWorker(job);

    // The prefetch loads every Shortcut icon, so a deck without a Shortcut tile skips it. It has
    // to come before the loop, which then finds the icons in the provider's cache.
    const bool hasShortcut = std::any_of(payload.tiles.cbegin(), payload.tiles.cend(),
                                         [](const DeckTile &tile) { return tile.kind == DeckTileKind::shortcut; });
    if (hasShortcut && icons.prefetchShortcutIcons)
        co_await icons.prefetchShortcutIcons();

    // One tile at a time; a later revision for the same key replaces an earlier one.
    QMap<QString, QString> revisions;
    // The payload belongs to this coroutine, so the iteration stays valid across the awaits below.
    // The const view keeps a shared list from being detached.
    for (const DeckTile &tile : std::as_const(payload.tiles)) {
        if (tile.kind == DeckTileKind::app) {
            if (!icons.appRevision)
                continue;
            // An icon without a revision leaves no entry at all, rather than an empty one.
            if (const std::optional<QString> revision = co_await icons.appRevision(tile.bundleId))
                revisions.insert(tile.bundleId, *revision);
        } else if (tile.kind == DeckTileKind::shortcut && tile.shortcutIdentifier) {
            if (!icons.shortcutRevision)
                continue;
            // Keyed exactly as the tile holds it, case included.
            if (const std::optional<QString> revision = co_await icons.shortcutRevision(*tile.shortcutIdentifier))
                revisions.insert(*tile.shortcutIdentifier, *revision);
        }
    }
    payload.iconRevisions = std::move(revisions);
    co_return payload;
}

QCoro::Task<QStringList> DeckStore::runningBundleIds(WorkspaceClient workspace)
{
    const auto job = [operations = m_operations, workspace = std::move(workspace)] {
        return runningIdsOfServedDecks(operations, workspace);
    };
    co_return co_await onWorker(job);
}

// Asks the cache twice: first on the calling thread, then again on the worker, where an earlier
// job may have filled it in the meantime. The cache must not be null; the job shares its
// ownership, so it outlives the lookup.
QCoro::Task<QStringList> DeckStore::runningBundleIds(WorkspaceClient workspace,
                                                     std::shared_ptr<RunningBundleIdsCache> cache)
{
    // A write that is still queued or running has not raised the count yet, so the earlier answer
    // may be given until that write ends.
    if (std::optional<QStringList> ids = cache->fresh(m_writes->load()))
        co_return *std::move(ids);
    const auto job = [operations = m_operations, writes = m_writes, workspace = std::move(workspace), cache] {
        // Writes run on this same thread, so none can come between this read and the lookup.
        const quint64 version = writes->load();
        // Lookups queued together: the first one looks, the others share its answer.
        if (std::optional<QStringList> ids = cache->fresh(version))
            return *std::move(ids);
        QStringList ids = runningIdsOfServedDecks(operations, workspace);
        // Kept under the count read before the lookup. An answer kept at 4 no longer serves once a
        // save has raised the count to 5.
        cache->keep(version, ids);
        return ids;
    };
    co_return co_await onWorker(job);
}

} // namespace keyloom
