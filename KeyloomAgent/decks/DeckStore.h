#pragma once

#include "KeyloomAgent/decks/DeckStoreOperations.h"
#include "KeyloomAgent/decks/DeckStorageLocation.h"
#include "KeyloomAgent/decks/DeckValidation.h"
#include "KeyloomAgent/decks/RunningBundleIdsCache.h"

#include "KeyloomAgentCore/AppIconProvider.h"
#include "KeyloomAgentCore/ShortcutIconProvider.h"
#include "KeyloomAgentCore/WorkspaceClient.h"

#include "protocol/DeckTemplate.h"
#include "protocol/Payloads.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace keyloom {

// The icon revisions a deck snapshot asks for: the two icon providers (DeckStore::iconSources), or
// fakes in tests.
struct DeckIconSources {
    // The revision of an application's icon, or none.
    std::function<QCoro::Task<std::optional<QString>>(QString bundleId)> appRevision;
    // Loads every Shortcut icon into the Shortcut provider's cache.
    std::function<QCoro::Task<void>()> prefetchShortcutIcons;
    // The revision of a Shortcut's icon, or none.
    std::function<QCoro::Task<std::optional<QString>>(QString shortcutIdentifier)> shortcutRevision;
};

// The only reader and writer of the decks file. Lives on the main thread; every operation is a
// coroutine whose file and workspace work runs on the store's own worker thread, one operation at a
// time, so the main thread never waits on the disk. Each operation reads the file afresh; only the
// running applications for pings are kept, for a moment. The store must outlive the operations it runs.
class DeckStore {
public:
    static constexpr qint64 maxTiles = DeckValidation::maxTiles;

    // The standard location ("decks.json" in KeyloomAgent/ of the user's data folder), or the given file
    // with "deck.json" beside it. Touches no file.
    explicit DeckStore(std::optional<QString> storagePath = std::nullopt);
    explicit DeckStore(DeckStorageLocation location);
    ~DeckStore();

    DeckStore(const DeckStore &) = delete;
    DeckStore &operator=(const DeckStore &) = delete;

    const QString &storagePath() const { return m_operations.location().storagePath; }
    const QString &legacyPath() const { return m_operations.location().legacyPath; }

    // Makes sure the decks file exists, migrating "deck.json" once. Reports nothing.
    QCoro::Task<void> prepareStorage(WorkspaceClient workspace);
    // Validates and writes the decks. Throws DeckStoreError or FileSystemError.
    QCoro::Task<void> writeDecks(qint64 version, QList<DeckTemplate> decks);
    // The deck of a category for the editor, as stored, else fitted from its template. Never fails.
    QCoro::Task<DeckTemplate> deck(DeckCategoryID category, WorkspaceClient workspace);
    // Stores the edited deck of the category. Throws DeckStoreError or FileSystemError.
    QCoro::Task<void> saveDeck(DeckTemplate deck, DeckCategoryID category, WorkspaceClient workspace);
    // Replaces the category's deck by its fitted template and returns that deck. Throws like saveDeck.
    QCoro::Task<DeckTemplate> resetDeck(DeckCategoryID category, WorkspaceClient workspace);
    // The built-in decks fitted to the installed applications, Streaming first.
    QCoro::Task<QList<DeckTemplate>> defaultDecks(WorkspaceClient workspace);
    // Exactly one deck per category, Streaming first.
    QCoro::Task<QList<DeckTemplate>> completedDecks(QList<DeckTemplate> decks, WorkspaceClient workspace);
    // The decks of the file as stored, or none.
    QCoro::Task<std::optional<QList<DeckTemplate>>> readStoredDecks();
    // The decks the phone is shown.
    QCoro::Task<QList<DeckTemplate>> servedDecks(WorkspaceClient workspace);

    // One payload per served deck, in category order; the decks are read once, at the start. Never fails.
    // The providers must outlive the task.
    QCoro::Task<QList<DeckSnapshotPayload>> decksSnapshot(WorkspaceClient workspace, AppIconProvider &iconProvider,
                                                          ShortcutIconProvider &shortcutIconProvider);
    QCoro::Task<QList<DeckSnapshotPayload>> decksSnapshot(WorkspaceClient workspace, DeckIconSources icons);
    // The payload of one deck: installed tiles, running ids, icon revisions.
    QCoro::Task<DeckSnapshotPayload> snapshot(DeckTemplate deck, WorkspaceClient workspace,
                                              AppIconProvider &iconProvider,
                                              ShortcutIconProvider &shortcutIconProvider);
    QCoro::Task<DeckSnapshotPayload> snapshot(DeckTemplate deck, WorkspaceClient workspace, DeckIconSources icons);
    // The providers as the snapshot asks them: app revisions with this workspace, the Shortcut prefetch
    // with its result dropped.
    static DeckIconSources iconSources(AppIconProvider &iconProvider, ShortcutIconProvider &shortcutIconProvider,
                                       WorkspaceClient workspace);
    // The running applications of the served decks, deck by deck in tile order. Never fails.
    QCoro::Task<QStringList> runningBundleIds(WorkspaceClient workspace);
    // The same, shared through the cache while it is fresh and no write of this store came between;
    // the cache is for one workspace. A fresh answer comes without leaving the calling thread.
    QCoro::Task<QStringList> runningBundleIds(WorkspaceClient workspace, std::shared_ptr<RunningBundleIdsCache> cache);

    // Pure; callable on any thread. Throws DeckStoreError.
    static DeckTemplate validate(const DeckTemplate &deck);
    // Asks the workspace about each application: call it off the main thread.
    static DeckTemplate normalize(const DeckTemplate &deck, const WorkspaceClient &workspace);
    // The workspace locates an application with this identifier.
    static bool isInstalled(const QString &bundleId, const WorkspaceClient &workspace);

private:
    template <typename Function>
    auto onWorker(Function function) -> QCoro::Task<decltype(function())>;

    // Goes up after every write, also a failed one.
    std::shared_ptr<std::atomic<quint64>> m_writes = std::make_shared<std::atomic<quint64>>(0);
    DeckStoreOperations m_operations;
    QThreadPool m_worker;
};

} // namespace keyloom
