/*
 * Turns calls from the views into changes of one DeckEditorState and runs the asynchronous work
 * that state asks for. A begin call on the state yields a request with a token, a static coroutine
 * does the work, and the outcome goes back to the state under that token. The state may answer
 * with a follow-up: a write that had to wait, a push to the phones or a dismissal. The coroutines
 * hold the controller through a QPointer and test it again after a wait. Changes of the state end
 * in stateDidChange, which rebuilds both list models before it signals.
 */
#include "KeyloomAgent/editor/DeckEditorController.h"

#include "KeyloomAgent/catalog/InstalledAppsCatalog.h"
#include "KeyloomAgent/decks/DeckStore.h"
#include "KeyloomAgent/editor/DeckEditorTexts.h"
#include "KeyloomAgent/editor/EditorImageProvider.h"

#include "KeyloomAgentCore/ShortcutIconProvider.h"
#include "KeyloomAgentCore/ShortcutsCatalog.h"
#include "KeyloomAgentCore/linux/DesktopAppIds.h"
#include "KeyloomAgentCore/linux/ShortcutFolder.h"

#include <QDesktopServices>
#include <QDir>
#include <QUrl>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <exception>
#include <utility>

namespace keyloom {

namespace {

// Never throws: a push that fails reached no phone.
QCoro::Task<int> pushDecks(DeckEditorController::PushDecks onSaved)
{
    // The by-value onSaved parameter lives in this coroutine's frame, so whatever the callable
    // captured lasts until the push ends, even when the controller that held the original is gone.
    int reached = 0;
    if (!onSaved)
        co_return reached;
    try {
        QCoro::Task<int> push = onSaved();
        reached = co_await push;
    } catch (...) {
        // completePush takes zero as "saved, but no phone reached", so the editor stays open with
        // a note instead of closing.
        reached = 0;
    }
    co_return reached;
}

// Runs on a worker thread: decoding fifty icons would hold up the main thread for frames.
QList<ShortcutIconImage> makeIconImages(const QHash<QString, QByteArray> &pngByIdentifier)
{
    QList<ShortcutIconImage> images;
    images.reserve(pngByIdentifier.size());
    for (auto it = pngByIdentifier.cbegin(); it != pngByIdentifier.cend(); ++it) {
        // Bytes that do not decode as PNG give a null image. It is passed on as an empty
        // EditorImage, so that completeLoadShortcuts can leave it out of its icon map.
        const QImage image = QImage::fromData(it.value(), "PNG");
        images.append(ShortcutIconImage{it.key(), image.isNull() ? EditorImage() : EditorImage::fromValue(image)});
    }
    return images;
}

QImage imageOf(const EditorImage &image)
{
    return image.value<QImage>();
}

} // namespace

// The icon provider is built from m_options, not from options, which has been moved from by then;
// m_options therefore has to stay declared before m_shortcutIconProvider. The closing
// stateDidChange fills the models, so the views have their empty slots before any load has run.
DeckEditorController::DeckEditorController(DeckStore &deckStore, WorkspaceClient workspace, PushDecks onSaved,
                                           DeckEditorOptions options, QObject *parent)
    : QObject(parent)
    , m_deckStore(&deckStore)
    , m_workspace(std::move(workspace))
    , m_onSaved(std::move(onSaved))
    , m_options(std::move(options))
    , m_shortcutIconProvider(m_options.shortcutIconSource
                                 ? std::make_unique<ShortcutIconProvider>(m_options.shortcutIconSource)
                                 : std::make_unique<ShortcutIconProvider>())
{
    stateDidChange();
}

DeckEditorController::~DeckEditorController()
{
    // Each hold made by imageSource is given back here; until then a source stays usable by the
    // views, also after its icon has left the lists.
    for (const QString &source : std::as_const(m_imageSources))
        EditorImageProvider::release(source);
}

// ---- Properties

QString DeckEditorController::selectedCategory() const
{
    return rawValue(m_state.selectedCategory());
}

QString DeckEditorController::categoryTitle() const
{
    return DeckEditorTexts::categoryTitle(m_state.selectedCategory());
}

QString DeckEditorController::libraryTab() const
{
    return rawValue(m_state.libraryTab());
}

// stateDidChange rebuilds both models and signals, so an unchanged name returns early. That also
// stops a view that writes the property back on stateChanged from going round in a loop.
void DeckEditorController::setDeckName(const QString &name)
{
    if (name == m_state.deckName())
        return;
    m_state.setDeckName(name);
    stateDidChange();
}

void DeckEditorController::setSearchText(const QString &text)
{
    if (text == m_state.searchText())
        return;
    m_state.setSearchText(text);
    stateDidChange();
}

void DeckEditorController::setDeckDragActive(bool active)
{
    if (active == m_state.isDeckDragActive())
        return;
    m_state.setDeckDragActive(active);
    stateDidChange();
}

QString DeckEditorController::keysUsedCaption() const
{
    return DeckEditorTexts::keysUsedCaption(m_state.tiles().size(), DeckEditorState::maxKeys);
}

QString DeckEditorController::shortcutsLoadState() const
{
    // There is no default case, so the compiler can warn when a kind is added without a word for
    // it; the return after the switch covers values outside the enum.
    switch (m_state.shortcutsLoadState().kind) {
    case DeckEditorState::ShortcutsLoadState::Kind::failed:
        return QStringLiteral("failed");
    case DeckEditorState::ShortcutsLoadState::Kind::loading:
        return QStringLiteral("loading");
    case DeckEditorState::ShortcutsLoadState::Kind::loaded:
        return QStringLiteral("loaded");
    case DeckEditorState::ShortcutsLoadState::Kind::empty:
        return QStringLiteral("empty");
    }
    return {};
}

QString DeckEditorController::suggestedShortcutName() const
{
    const std::optional<CatalogShortcut> suggested = m_state.suggestedShortcut();
    return suggested ? suggested->name : QString();
}

QString DeckEditorController::suggestedShortcutIdentifier() const
{
    const std::optional<CatalogShortcut> suggested = m_state.suggestedShortcut();
    return suggested ? suggested->identifier : QString();
}

QString DeckEditorController::voiceShortcutName() const
{
    return ShortcutsCatalog::voiceShortcutName;
}

QString DeckEditorController::imageSource(const QImage &image) const
{
    if (image.isNull())
        return {};
    // The catalog's images are shared copies, so one key stands for an icon for as long as it is shown.
    if (const auto known = m_imageSources.constFind(image.cacheKey()); known != m_imageSources.cend())
        return *known;
    // Held once per cache key: a second call for the same shared image returns above, which keeps
    // the one release per source in the destructor balanced.
    const QString source = EditorImageProvider::hold(image);
    m_imageSources.insert(image.cacheKey(), source);
    return source;
}

QVariant DeckEditorController::imageAccent(const QImage &image) const
{
    if (image.isNull())
        return {};
    if (const auto known = m_imageAccents.constFind(image.cacheKey()); known != m_imageAccents.cend())
        return *known;
    const std::optional<QColor> accent = InstalledAppsCatalog::accentColor(image);
    const QVariant value = accent ? QVariant(*accent) : QVariant();
    // An icon without an accent is stored as well, as an invalid QVariant. The lookup above tests
    // for presence, not validity, so the colour search is not repeated for such an icon.
    m_imageAccents.insert(image.cacheKey(), value);
    return value;
}

QImage DeckEditorController::shortcutIcon(const QString &identifier) const
{
    const std::optional<EditorImage> icon = m_state.shortcutIcon(identifier);
    return icon ? imageOf(*icon) : QImage();
}

// ---- Editing

void DeckEditorController::selectCategory(const QString &category)
{
    const std::optional<DeckCategoryID> id = enumFromRaw<DeckCategoryID>(category);
    if (!id)
        return;
    const std::optional<DeckLoadRequest> load = m_state.selectCategory(*id);
    // The views hear of the new category before its deck is there. Until runDeckLoad reports back,
    // the tiles shown are still those of the previous category.
    stateDidChange();
    if (load)
        startDeckLoad(*load);
}

void DeckEditorController::selectTab(const QString &tab)
{
    const std::optional<DeckEditorState::LibraryTab> id = enumFromRaw<DeckEditorState::LibraryTab>(tab);
    if (!id)
        return;
    m_state.selectTab(*id);
    stateDidChange();
}

void DeckEditorController::addApp(const QString &bundleId)
{
    const QList<EditorApp> &apps = m_state.installedApps();
    const auto app = std::find_if(apps.cbegin(), apps.cend(),
                                  [&bundleId](const EditorApp &candidate) { return candidate.bundleId == bundleId; });
    if (app == apps.cend())
        return;
    const EditorApp chosen = *app;
    m_state.addApp(chosen);
    stateDidChange();
}

void DeckEditorController::addAction(const QString &actionId)
{
    const std::optional<BuiltinAction> action = enumFromRaw<BuiltinAction>(actionId);
    if (!action)
        return;
    m_state.addAction(*action);
    stateDidChange();
}

void DeckEditorController::addShortcut(const QString &name, const QString &identifier, const QString &iconSymbol)
{
    m_state.addShortcut(name, identifier, iconSymbol);
    stateDidChange();
}

bool DeckEditorController::handleDrop(const QStringList &payloads, int index)
{
    const bool dropped = m_state.handleDrop(payloads, index);
    // Runs for a refused drop too: the state has then cleared the drop target and may have set an
    // error text that the views need to show.
    stateDidChange();
    return dropped;
}

void DeckEditorController::setDropTarget(int index, bool isTargeted)
{
    m_state.setDropTarget(index, isTargeted);
    stateDidChange();
}

void DeckEditorController::removeTile(int index)
{
    m_state.removeTile(index);
    stateDidChange();
}

void DeckEditorController::cancel()
{
    Q_EMIT dismissRequested();
}

void DeckEditorController::openShortcutsFolder()
{
    const QString folder = ShortcutFolder::path();
    // The folder is there to put a first Shortcut in.
    QDir().mkpath(folder);
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

// ---- Operations

void DeckEditorController::start()
{
    // A QCoro task starts running at the call and goes on when its Task object is destroyed, so
    // dropping the handle neither delays nor cancels the work. The same holds for the other
    // detached tasks below.
    QCoro::Task<void> detached = loadEditorContent();
}

void DeckEditorController::save()
{
    QCoro::Task<void> detached = saveDeck();
}

void DeckEditorController::reset()
{
    QCoro::Task<void> detached = resetToDefaultDeck();
}

void DeckEditorController::reloadShortcuts()
{
    QCoro::Task<void> detached = loadShortcuts();
}

QCoro::Task<void> DeckEditorController::loadEditorContent()
{
    return runEditorContent(Self(this));
}

// Not a coroutine itself: the token is taken and "loading" is signalled before the tool is asked.
// A second call while one runs takes a newer token, and the state then ignores the older result.
QCoro::Task<void> DeckEditorController::loadShortcuts()
{
    const ShortcutsLoadRequest request = m_state.beginLoadShortcuts();
    stateDidChange();
    return runShortcutsLoad(Self(this), request);
}

// beginSave gives no request when the save is refused or has to wait for a deck load; runSave then
// ends at once. A waiting save comes back later through follow, as a request started by the state.
QCoro::Task<void> DeckEditorController::saveDeck()
{
    std::optional<SaveRequest> request = m_state.beginSave();
    stateDidChange();
    return runSave(Self(this), std::move(request));
}

QCoro::Task<void> DeckEditorController::resetToDefaultDeck()
{
    std::optional<ResetRequest> request = m_state.beginReset();
    stateDidChange();
    return runReset(Self(this), std::move(request));
}

void DeckEditorController::startDeckLoad(const DeckLoadRequest &request)
{
    QCoro::Task<void> detached = runDeckLoad(Self(this), request);
}

// Starts the write that was waiting for the step just reported. For example, with a save and a
// reset both waiting on a load, the load's follow-up carries the save, and the reset arrives with
// the follow-up of that save's push or failure.
void DeckEditorController::follow(const EditorFollowUp &next)
{
    if (next.save) {
        QCoro::Task<void> detached = runSave(Self(this), next.save);
    }
    if (next.reset) {
        QCoro::Task<void> detached = runReset(Self(this), next.reset);
    }
    if (next.dismiss)
        Q_EMIT dismissRequested();
}

// Runs its steps one after another: applications first, so that slotRows can find icons for the
// app keys as soon as the deck arrives, then the deck, then the Shortcuts.
QCoro::Task<void> DeckEditorController::runEditorContent(Self self)
{
    const InstalledAppsCatalog::ApplicationResolver resolver = self->m_workspace.urlForApplication;
    QCoro::Task<QList<InstalledApp>> scan = InstalledAppsCatalog::loadInstalledApps(resolver);
    const QList<InstalledApp> apps = co_await scan;
    if (!self)
        co_return;
    self->setInstalledApps(apps);
    self->stateDidChange();

    // The request is made here, not before the scan, so it names the category selected by now. If
    // the user switched during the scan, this load also takes over from the one that switch
    // started.
    QCoro::Task<void> deck = runDeckLoad(self, self->m_state.beginLoadDeck());
    co_await deck;
    if (!self)
        co_return;

    QCoro::Task<void> shortcuts = self->loadShortcuts();
    co_await shortcuts;
}

// A load that throws is reported to the state like one that succeeds. Without that report the
// state would go on treating the load as pending, and saves and resets would wait behind it.
QCoro::Task<void> DeckEditorController::runDeckLoad(Self self, DeckLoadRequest request)
{
    DeckStore *store = self->m_deckStore;
    const WorkspaceClient workspace = self->m_workspace;
    const PushDecks onSaved = self->m_onSaved;
    std::optional<DeckTemplate> deck;
    try {
        QCoro::Task<DeckTemplate> load = store->deck(request.category, workspace);
        deck = co_await load;
    } catch (...) {
        deck.reset();
    }
    if (!self)
        co_return;
    // The token decides whether the answer still counts. When a newer load has begun, both calls
    // change nothing and return an empty follow-up.
    const EditorFollowUp next = deck ? self->m_state.completeLoadDeck(request.token, *deck)
                                     : self->m_state.abandonLoadDeck(request.token);
    self->stateDidChange();
    self->follow(next);
}

QCoro::Task<void> DeckEditorController::runShortcutsLoad(Self self, ShortcutsLoadRequest request)
{
    // The catalog object sits in the coroutine frame, so it outlives the listing it runs, whatever
    // happens to the controller meanwhile.
    const ShortcutsCatalog catalog(self->m_options.shortcutsExecutable);
    QList<CatalogShortcut> shortcuts;
    std::exception_ptr failure;
    try {
        QCoro::Task<QList<CatalogShortcut>> list = catalog.list();
        shortcuts = co_await list;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        // The exception was kept as a pointer and is turned into text only here, once the editor
        // is known to exist.
        self->m_state.failLoadShortcuts(request.token, DeckEditorTexts::shortcutsFailureText(failure));
        self->stateDidChange();
        co_return;
    }

    QCoro::Task<QHash<QString, QByteArray>> prefetch = self->m_shortcutIconProvider->prefetchAllIcons();
    const QHash<QString, QByteArray> png = co_await prefetch;
    if (!self)
        co_return;
    // The PNG data is handed to the worker as an argument, so the thread does not touch the
    // controller. Awaiting the future brings the coroutine back to the main thread, where the
    // state may be changed.
    QFuture<QList<ShortcutIconImage>> decoding = QtConcurrent::run(makeIconImages, png);
    const QList<ShortcutIconImage> icons = co_await decoding;
    if (!self)
        co_return;
    // Names and icons go in together, so the list stays in its loading state until the icons are
    // decoded and does not show rows that gain their icons later.
    self->m_state.completeLoadShortcuts(request.token, shortcuts, icons);
    self->stateDidChange();
}

// Expects a request the state has already marked as running. A write that fails is reported as
// well, because the running mark is cleared only by a failure report or by the end of the push.
QCoro::Task<void> DeckEditorController::runSave(Self self, std::optional<SaveRequest> request)
{
    if (!self || !request)
        co_return;
    // Taken out of the controller before the first wait: the write goes on when the editor closes,
    // and self can no longer be asked for them then.
    DeckStore *store = self->m_deckStore;
    const WorkspaceClient workspace = self->m_workspace;
    const PushDecks onSaved = self->m_onSaved;
    std::exception_ptr failure;
    try {
        QCoro::Task<void> save = store->saveDeck(request->deck, request->category, workspace);
        co_await save;
    } catch (...) {
        failure = std::current_exception();
    }
    // Captures by reference, which holds because this coroutine waits for endWrite below, and its
    // frame with failure and request stays alive until that has ended.
    const std::function<EditorFollowUp(DeckEditorState &)> report = [&](DeckEditorState &state) {
        return failure ? state.failSave(request->token, DeckEditorTexts::writeFailureText(failure))
                       : state.completeSave(request->token);
    };
    QCoro::Task<void> end = endWrite(self, !failure, report, onSaved);
    co_await end;
}

QCoro::Task<void> DeckEditorController::runReset(Self self, std::optional<ResetRequest> request)
{
    if (!self || !request)
        co_return;
    DeckStore *store = self->m_deckStore;
    const WorkspaceClient workspace = self->m_workspace;
    const PushDecks onSaved = self->m_onSaved;
    std::optional<DeckTemplate> deck;
    std::exception_ptr failure;
    try {
        QCoro::Task<DeckTemplate> reset = store->resetDeck(request->category, workspace);
        deck = co_await reset;
    } catch (...) {
        failure = std::current_exception();
    }
    // deck is dereferenced only without a failure, and in that case the assignment after the wait
    // has filled it.
    const std::function<EditorFollowUp(DeckEditorState &)> report = [&](DeckEditorState &state) {
        return failure ? state.failReset(request->token, DeckEditorTexts::writeFailureText(failure))
                       : state.completeReset(request->token, *deck);
    };
    QCoro::Task<void> end = endWrite(self, !failure, report, onSaved);
    co_await end;
}

// Common end of saves and resets. With the editor alive, report moves the state on and its
// follow-up says whether to push; a failed write brings no push, but may bring the next waiting
// write. Without an editor, written alone decides.
QCoro::Task<void> DeckEditorController::endWrite(Self self, bool written,
                                                 std::function<EditorFollowUp(DeckEditorState &)> report,
                                                 PushDecks onSaved)
{
    if (!self) {
        // The editor is gone; the phones still get the deck that was written.
        if (written) {
            QCoro::Task<int> pushed = pushDecks(std::move(onSaved));
            co_await pushed;
        }
        co_return;
    }
    EditorFollowUp next = report(self->m_state);
    self->stateDidChange();
    if (next.push) {
        // The token is copied out because next is replaced by the answer of completePush, which
        // accepts the result only for the write that is still pushing.
        const quint64 token = next.push->token;
        QCoro::Task<int> pushed = pushDecks(std::move(onSaved));
        const int reached = co_await pushed;
        if (!self)
            co_return;
        // Only now does the state regard the write as over, so a waiting reset starts after the
        // phones have been tried with the deck just written.
        next = self->m_state.completePush(token, reached);
        self->stateDidChange();
    }
    self->follow(next);
}

// ---- Views

void DeckEditorController::setInstalledApps(const QList<InstalledApp> &apps)
{
    // Changes the state without notifying; the caller runs stateDidChange afterwards.
    QList<EditorApp> editorApps;
    editorApps.reserve(apps.size());
    for (const InstalledApp &app : apps)
        editorApps.append(EditorApp{app.label, app.bundleId, app.iconName, EditorImage::fromValue(app.icon),
                                    QVariant::fromValue(app.accent)});
    m_state.setInstalledApps(std::move(editorApps));
}

QList<DeckSlotListModel::Slot> DeckEditorController::slotRows() const
{
    const QList<DeckTile> &tiles = m_state.tiles();
    // There are at least maxKeys rows, so free slots show as empty ones. A deck of two keys gives
    // maxKeys rows, the last maxKeys - 2 without a tile; a stored deck longer than maxKeys still
    // shows all its keys.
    const qsizetype count = std::max<qsizetype>(DeckEditorState::maxKeys, tiles.size());
    const QSet<QString> missing = m_state.missingShortcutIdentifiers();
    const QHash<QString, EditorApp> apps = m_state.appsByBundleId();
    const std::optional<int> target = m_state.dropTargetIndex();

    QList<DeckSlotListModel::Slot> rows(count);
    for (qsizetype i = 0; i < count; ++i) {
        DeckSlotListModel::Slot &row = rows[i];
        // Set before the check for a tile, since an empty slot can be a drop target too. An unset
        // target compares unequal to every index.
        row.isDropTarget = target == i;
        if (i >= tiles.size())
            continue;
        const DeckTile &tile = tiles[i];
        row.tile = tile;
        if (tile.kind == DeckTileKind::app) {
            // The application the key launches, also where the deck names it by another platform's id.
            const QStringList ids = desktopAppIdCandidates(tile.bundleId);
            // The candidates are tried in order and the first one that is installed wins; with
            // none installed the row keeps hasApp unset.
            const auto id = std::find_if(ids.cbegin(), ids.cend(), [&apps](const QString &candidate) {
                return apps.contains(candidate);
            });
            if (id != ids.cend()) {
                // Indexing a const QHash returns a copy, and binding it to a const reference keeps
                // that copy alive to the end of the block.
                const EditorApp &app = apps[*id];
                row.hasApp = true;
                row.appIcon = imageOf(app.icon);
                row.appAccent = app.accent.value<QColor>();
            }
        } else if (tile.kind == DeckTileKind::shortcut && tile.shortcutIdentifier) {
            row.isMissingShortcut = missing.contains(*tile.shortcutIdentifier);
            if (const std::optional<EditorImage> icon = m_state.shortcutIcon(*tile.shortcutIdentifier))
                row.shortcutIcon = imageOf(*icon);
        }
    }
    return rows;
}

// Builds the rows of the open tab from the entries that pass the search. The drag payload of a row
// is the identifier that DeckEditorState::handleDrop looks up, so the two have to keep to the same
// identifiers.
QList<LibraryListModel::Item> DeckEditorController::libraryItems() const
{
    QList<LibraryListModel::Item> items;
    const bool full = m_state.isFull();
    switch (m_state.libraryTab()) {
    case DeckEditorState::LibraryTab::apps: {
        // The set holds each app key's candidate identifiers, so an application is marked as used
        // also when the deck names it differently, with one lookup per row instead of a walk over
        // the tiles.
        const QSet<QString> inDeck = m_state.appIdsInDeck();
        for (const EditorApp &app : m_state.filteredApps()) {
            LibraryListModel::Item item;
            item.kind = DeckTileKind::app;
            item.itemId = app.bundleId;
            item.title = app.label;
            item.dragPayload = app.bundleId;
            item.isInDeck = inDeck.contains(app.bundleId);
            item.isFull = full;
            item.icon = imageOf(app.icon);
            item.accent = app.accent.value<QColor>();
            items.append(item);
        }
        break;
    }
    case DeckEditorState::LibraryTab::actions:
        for (const BuiltinAction action : m_state.filteredActions()) {
            LibraryListModel::Item item;
            item.kind = DeckTileKind::action;
            item.itemId = rawValue(action);
            item.title = DeckEditorTexts::actionLabel(action);
            // The raw value of the action, which handleDrop and addAction turn back into the enum
            // with enumFromRaw.
            item.dragPayload = item.itemId;
            item.symbolName = BuiltinActions::iconSymbol(action);
            item.isInDeck = m_state.isActionInDeck(action);
            item.isFull = full;
            items.append(item);
        }
        break;
    case DeckEditorState::LibraryTab::shortcuts:
        for (const CatalogShortcut &shortcut : m_state.filteredShortcuts()) {
            LibraryListModel::Item item;
            item.kind = DeckTileKind::shortcut;
            item.itemId = shortcut.identifier;
            item.title = shortcut.name;
            item.dragPayload = shortcut.identifier;
            item.symbolName = DeckTile::defaultShortcutSymbol;
            item.isInDeck = m_state.isShortcutInDeck(shortcut.identifier);
            item.isFull = full;
            if (const std::optional<EditorImage> icon = m_state.shortcutIcon(shortcut.identifier))
                item.icon = imageOf(*icon);
            items.append(item);
        }
        break;
    }
    return items;
}

void DeckEditorController::stateDidChange()
{
    // Models before the signal: a handler of stateChanged that reads a model then finds rows that
    // match the properties. Both lists are rebuilt in full from the state, so a change needs no
    // bookkeeping of which rows it touched.
    m_slotModel.setSlots(slotRows());
    m_libraryModel.setItems(libraryItems());
    Q_EMIT stateChanged();
}

} // namespace keyloom
