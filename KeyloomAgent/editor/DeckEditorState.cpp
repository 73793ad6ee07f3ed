/*
 * Holds the deck being edited and decides, without doing any input or output, which load, save,
 * reset or push may run next. A begin call returns a request with a fresh token, and the matching
 * complete, fail or abandon call counts only while that token is current. One write runs at a time
 * and stays running through its push; writes asked for during a deck load wait, and
 * startWaitingWrite releases them. The tiles are kept in screen order, with slot numbers derived
 * from it. The category on screen is tracked apart from the selected one, so a deck is not saved
 * under a category it was not loaded for.
 */
#include "KeyloomAgent/editor/DeckEditorState.h"

#include "KeyloomAgent/decks/DeckStoreError.h"
#include "KeyloomAgent/editor/DeckEditorTexts.h"

#include "KeyloomAgentCore/ShortcutsCatalog.h"
#include "KeyloomAgentCore/linux/DesktopAppIds.h"

#include <QLocale>

#include <algorithm>

namespace keyloom {

// The saved name starts equal to the shown one, so a new editor has no unsaved changes. It copies
// m_deckName, which therefore has to be declared first.
DeckEditorState::DeckEditorState()
    : m_deckName(DeckEditorTexts::categoryTitle(DeckCategoryID::streaming))
    , m_savedDeckName(m_deckName)
{
}

// ---- Derived values

bool DeckEditorState::matchesSearch(const QString &text, const QString &search)
{
    // Both sides are lowered by the rules of the user's locale, and a match anywhere counts:
    // "stud" finds "Visual Studio".
    const QLocale locale;
    return locale.toLower(text).contains(locale.toLower(search));
}

QList<EditorApp> DeckEditorState::filteredApps() const
{
    if (m_searchText.isEmpty())
        return m_installedApps;
    QList<EditorApp> apps;
    for (const EditorApp &app : m_installedApps) {
        if (matchesSearch(app.label, m_searchText))
            apps.append(app);
    }
    return apps;
}

QList<BuiltinAction> DeckEditorState::filteredActions() const
{
    QList<BuiltinAction> actions;
    for (const BuiltinAction action : allCases<BuiltinAction>()) {
        // An action is found by either of its two labels, the editor's own text or the one from
        // BuiltinActions.
        if (m_searchText.isEmpty() || matchesSearch(DeckEditorTexts::actionLabel(action), m_searchText)
            || matchesSearch(BuiltinActions::label(action), m_searchText))
            actions.append(action);
    }
    return actions;
}

QList<CatalogShortcut> DeckEditorState::filteredShortcuts() const
{
    if (m_searchText.isEmpty())
        return m_catalogShortcuts;
    QList<CatalogShortcut> shortcuts;
    for (const CatalogShortcut &shortcut : m_catalogShortcuts) {
        if (matchesSearch(shortcut.name, m_searchText))
            shortcuts.append(shortcut);
    }
    return shortcuts;
}

bool DeckEditorState::hasUnsavedChanges() const
{
    return m_tiles != m_savedTiles || m_deckName != m_savedDeckName;
}

QSet<QString> DeckEditorState::catalogShortcutIdentifiers() const
{
    QSet<QString> identifiers;
    for (const CatalogShortcut &shortcut : m_catalogShortcuts)
        identifiers.insert(shortcut.identifier);
    return identifiers;
}

QHash<QString, EditorApp> DeckEditorState::appsByBundleId() const
{
    QHash<QString, EditorApp> apps;
    for (const EditorApp &app : m_installedApps) {
        // The first application listed for an identifier wins; insert alone would let a later
        // duplicate replace it.
        if (!apps.contains(app.bundleId))
            apps.insert(app.bundleId, app);
    }
    return apps;
}

QSet<QString> DeckEditorState::missingShortcutIdentifiers() const
{
    // Compared with the catalog as it stands. While that is empty, before the first list arrives
    // or after a failed one, each Shortcut identifier in the deck is in the result.
    const QSet<QString> listed = catalogShortcutIdentifiers();
    QSet<QString> missing;
    for (const DeckTile &tile : m_tiles) {
        if (tile.kind == DeckTileKind::shortcut && tile.shortcutIdentifier && !listed.contains(*tile.shortcutIdentifier))
            missing.insert(*tile.shortcutIdentifier);
    }
    return missing;
}

bool DeckEditorState::isAppInDeck(const QString &bundleId) const
{
    return appPosition(bundleId) >= 0;
}

// The set form of isAppInDeck, for testing many applications at once. It must use the same
// candidates as appPosition, or the library would mark an application differently from how addApp
// treats it.
QSet<QString> DeckEditorState::appIdsInDeck() const
{
    QSet<QString> ids;
    for (const DeckTile &tile : m_tiles) {
        if (tile.kind == DeckTileKind::app) {
            for (const QString &id : desktopAppIdCandidates(tile.bundleId))
                ids.insert(id);
        }
    }
    return ids;
}

bool DeckEditorState::isActionInDeck(BuiltinAction action) const
{
    return actionPosition(rawValue(action)) >= 0;
}

bool DeckEditorState::isShortcutInDeck(const QString &identifier) const
{
    return shortcutPosition(identifier) >= 0;
}

std::optional<EditorImage> DeckEditorState::shortcutIcon(const QString &identifier) const
{
    // completeLoadShortcuts stores an icon under its identifier and under the lowercase form. An
    // icon listed as "AB-1" is thus found at once for "AB-1", and for "Ab-1" by the second lookup
    // as "ab-1".
    if (const auto found = m_shortcutIcons.constFind(identifier); found != m_shortcutIcons.cend())
        return *found;
    if (const auto found = m_shortcutIcons.constFind(identifier.toLower()); found != m_shortcutIcons.cend())
        return *found;
    return std::nullopt;
}

std::optional<CatalogShortcut> DeckEditorState::suggestedShortcut() const
{
    return ShortcutsCatalog::findVoiceShortcut(m_catalogShortcuts);
}

std::optional<QString> DeckEditorState::missingVoiceAppsNote() const
{
    // A label that contains the name is enough. With no applications loaded yet, both names count
    // as missing.
    const auto installed = [this](const QString &name) {
        return std::any_of(m_installedApps.cbegin(), m_installedApps.cend(),
                           [&name](const EditorApp &app) { return matchesSearch(app.label, name); });
    };
    const bool cursorMissing = !installed(QStringLiteral("Cursor"));
    const bool wisprMissing = !installed(QStringLiteral("Wispr"));
    if (!cursorMissing && !wisprMissing)
        return std::nullopt;
    return DeckEditorTexts::voiceAppsMissingText(cursorMissing, wisprMissing);
}

// Gives the identifier by which handleDrop finds the key again, so that dragging a key within the
// deck moves it. The tile's own id stands in where the optional identifier is absent.
QString DeckEditorState::dragPayload(const DeckTile &tile)
{
    switch (tile.kind) {
    case DeckTileKind::app:
        return tile.bundleId;
    case DeckTileKind::action:
        return tile.actionId.value_or(tile.id);
    case DeckTileKind::shortcut:
        return tile.shortcutIdentifier.value_or(tile.id);
    }
    return tile.id;
}

// ---- Key editing

qsizetype DeckEditorState::appPosition(const QString &bundleId) const
{
    for (qsizetype i = 0; i < m_tiles.size(); ++i) {
        // A deck names some applications by another platform's identifier, which stands for this one.
        if (m_tiles[i].kind == DeckTileKind::app && desktopAppIdCandidates(m_tiles[i].bundleId).contains(bundleId))
            return i;
    }
    return -1;
}

qsizetype DeckEditorState::actionPosition(const QString &actionId) const
{
    for (qsizetype i = 0; i < m_tiles.size(); ++i) {
        // actionId is optional, and an unset one equals no text, so an action key without an id is
        // passed over.
        if (m_tiles[i].kind == DeckTileKind::action && m_tiles[i].actionId == actionId)
            return i;
    }
    return -1;
}

qsizetype DeckEditorState::shortcutPosition(const QString &identifier) const
{
    for (qsizetype i = 0; i < m_tiles.size(); ++i) {
        if (m_tiles[i].kind == DeckTileKind::shortcut && m_tiles[i].shortcutIdentifier == identifier)
            return i;
    }
    return -1;
}

bool DeckEditorState::hasShortcutKey() const
{
    return std::any_of(m_tiles.cbegin(), m_tiles.cend(),
                       [](const DeckTile &tile) { return tile.kind == DeckTileKind::shortcut; });
}

// The index counts positions after the tile has been taken out. In [A, B, C], moving from 0 to 2
// leaves [B, C] and inserts at its end, giving [B, C, A]. from must be a valid position, and the
// caller renumbers the slots.
void DeckEditorState::moveTile(qsizetype from, int index)
{
    const DeckTile tile = m_tiles.takeAt(from);
    insertTile(tile, index);
}

void DeckEditorState::insertTile(const DeckTile &tile, int index)
{
    // The upper bound is the size itself, which appends. In a deck of three keys, an index of 7
    // becomes 3 and -1 becomes 0, so a drop on a far empty slot lands right after the last key.
    m_tiles.insert(std::clamp<qsizetype>(index, 0, m_tiles.size()), tile);
}

void DeckEditorState::refuseFull()
{
    m_errorMessage = DeckEditorTexts::deckFullText();
}

void DeckEditorState::addApp(const EditorApp &app)
{
    // Room is checked before duplicates, so a full deck reports that it is full even for an
    // application it already has. The drop methods look for the key first, because moving one
    // needs no room.
    if (!hasRoom())
        return refuseFull();
    if (isAppInDeck(app.bundleId)) {
        m_errorMessage = DeckStoreError::duplicateBundleId(app.bundleId).errorDescription();
        return;
    }
    // Slots count from 1, so the key added to three others gets slot 4. Renumbering then covers
    // the whole list, including slots that came with a stored deck.
    m_tiles.append(DeckTile::appTile(m_tiles.size() + 1, app.label, app.bundleId, app.iconName));
    renumberSlots();
    m_errorMessage.reset();
}

void DeckEditorState::addAction(BuiltinAction action)
{
    if (!hasRoom())
        return refuseFull();
    if (isActionInDeck(action)) {
        m_errorMessage = DeckStoreError::duplicateAction(rawValue(action)).errorDescription();
        return;
    }
    m_tiles.append(DeckTile::actionTile(m_tiles.size() + 1, action));
    renumberSlots();
    m_errorMessage.reset();
    m_infoMessage.reset();
}

void DeckEditorState::addShortcut(const QString &name, const QString &identifier, const QString &iconSymbol)
{
    if (!hasRoom())
        return refuseFull();
    if (isShortcutInDeck(identifier)) {
        m_errorMessage = DeckStoreError::duplicateShortcut(identifier).errorDescription();
        return;
    }
    // Has to be asked before the append; afterwards the new key itself would count and the tip
    // would not appear.
    if (!hasShortcutKey())
        m_showFirstShortcutTip = true;
    m_tiles.append(DeckTile::shortcutTile(m_tiles.size() + 1, name, identifier, iconSymbol));
    renumberSlots();
    m_errorMessage.reset();
    m_infoMessage.reset();
}

void DeckEditorState::clearDropTargeting()
{
    m_dropTargetIndex.reset();
    m_isDeckDragActive = false;
}

// Only the first payload is used. It is tried as an action, then as a listed Shortcut, then as a
// Shortcut key already in the deck, and last as an application. The third step keeps a key movable
// when its Shortcut is no longer in the catalog.
bool DeckEditorState::handleDrop(const QStringList &payloads, int index)
{
    if (payloads.isEmpty()) {
        clearDropTargeting();
        return false;
    }
    const QString &payload = payloads.first();
    bool dropped = false;
    if (const std::optional<BuiltinAction> action = enumFromRaw<BuiltinAction>(payload)) {
        dropped = dropAction(*action, index);
    } else if (const auto listed = std::find_if(m_catalogShortcuts.cbegin(), m_catalogShortcuts.cend(),
                                                [&payload](const CatalogShortcut &s) { return s.identifier == payload; });
               listed != m_catalogShortcuts.cend()) {
        const CatalogShortcut shortcut = *listed;
        dropped = dropShortcut(shortcut.name, shortcut.identifier, index);
    } else if (const qsizetype key = shortcutPosition(payload); key >= 0) {
        // This key is known to be in the deck, so dropShortcut moves it and builds no new tile
        // from the label.
        const QString label = m_tiles[key].label;
        dropped = dropShortcut(label, payload, index);
    } else {
        dropped = dropApp(payload, index);
    }
    // Done for a refused drop as well, since the drag has ended either way and the highlight must
    // go.
    clearDropTargeting();
    return dropped;
}

bool DeckEditorState::dropApp(const QString &bundleId, int index)
{
    if (const qsizetype at = appPosition(bundleId); at >= 0) {
        moveTile(at, index);
    } else {
        if (!hasRoom()) {
            refuseFull();
            return false;
        }
        const auto app = std::find_if(m_installedApps.cbegin(), m_installedApps.cend(),
                                      [&bundleId](const EditorApp &candidate) { return candidate.bundleId == bundleId; });
        // A payload that matches nothing changes neither the tiles nor the messages.
        if (app == m_installedApps.cend())
            return false;
        // Slot 0 is a placeholder until renumberSlots below gives the key its real number.
        insertTile(DeckTile::appTile(0, app->label, app->bundleId, app->iconName), index);
    }
    renumberSlots();
    m_errorMessage.reset();
    return true;
}

bool DeckEditorState::dropAction(BuiltinAction action, int index)
{
    if (const qsizetype at = actionPosition(rawValue(action)); at >= 0) {
        moveTile(at, index);
    } else {
        if (!hasRoom()) {
            refuseFull();
            return false;
        }
        insertTile(DeckTile::actionTile(0, action), index);
    }
    renumberSlots();
    m_errorMessage.reset();
    return true;
}

bool DeckEditorState::dropShortcut(const QString &name, const QString &identifier, int index)
{
    if (const qsizetype at = shortcutPosition(identifier); at >= 0) {
        moveTile(at, index);
    } else {
        if (!hasRoom()) {
            refuseFull();
            return false;
        }
        if (!hasShortcutKey())
            m_showFirstShortcutTip = true;
        insertTile(DeckTile::shortcutTile(0, name, identifier, DeckTile::defaultShortcutSymbol), index);
    }
    renumberSlots();
    m_errorMessage.reset();
    m_infoMessage.reset();
    return true;
}

// A leave counts only for the slot that is still the target. When a drag goes from slot 2 to 3 and
// the enter of 3 comes first, the late leave of 2 finds 3 as the target and does not clear it.
void DeckEditorState::setDropTarget(int index, bool isTargeted)
{
    if (isTargeted) {
        m_dropTargetIndex = index;
        m_isDeckDragActive = true;
    } else if (m_dropTargetIndex == index) {
        clearDropTargeting();
    }
}

void DeckEditorState::removeTile(int index)
{
    if (index < 0 || index >= m_tiles.size())
        return;
    m_tiles.removeAt(index);
    // Closes the gap: removing the second of three keys leaves slots 1 and 2, not 1 and 3.
    renumberSlots();
}

void DeckEditorState::renumberSlots()
{
    for (qsizetype i = 0; i < m_tiles.size(); ++i)
        m_tiles[i] = m_tiles[i].withSlot(i + 1);
}

// Gives Shortcut keys the names the catalog has now, matched by identifier. It runs after a deck
// load and after a Shortcuts load, because either can end first. With an empty catalog, or for a
// Shortcut not listed, the stored label stays.
void DeckEditorState::refreshShortcutTileLabels()
{
    if (m_catalogShortcuts.isEmpty())
        return;
    QHash<QString, QString> names;
    for (const CatalogShortcut &shortcut : m_catalogShortcuts) {
        if (!names.contains(shortcut.identifier))
            names.insert(shortcut.identifier, shortcut.name);
    }
    for (DeckTile &tile : m_tiles) {
        if (tile.kind != DeckTileKind::shortcut || !tile.shortcutIdentifier)
            continue;
        const auto name = names.constFind(*tile.shortcutIdentifier);
        if (name == names.cend() || *name == tile.label)
            continue;
        // The tile is rebuilt with its slot and symbol carried over, so only the label changes.
        tile = DeckTile::shortcutTile(tile.slot, *name, *tile.shortcutIdentifier,
                                      tile.iconSymbol.value_or(DeckTile::defaultShortcutSymbol));
    }
}

void DeckEditorState::selectTab(LibraryTab tab)
{
    m_libraryTab = tab;
    // The tabs share one search text, so a search meant for one would otherwise filter the next.
    m_searchText.clear();
}

// ---- Deck loads

DeckLoadRequest DeckEditorState::beginLoadDeck()
{
    // The newest token makes earlier loads stale. If load 4 is still running when load 5 begins,
    // the answer to 4 is ignored, whether it comes before or after that of 5.
    m_latestDeckLoad = nextToken();
    m_deckLoadPending = true;
    return DeckLoadRequest{m_latestDeckLoad, m_selectedCategory};
}

std::optional<DeckLoadRequest> DeckEditorState::selectCategory(DeckCategoryID category)
{
    // Choosing the current category again loads nothing, which keeps the edits made so far.
    if (category == m_selectedCategory)
        return std::nullopt;
    m_selectedCategory = category;
    return beginLoadDeck();
}

EditorFollowUp DeckEditorState::completeLoadDeck(quint64 token, const DeckTemplate &deck)
{
    if (!m_deckLoadPending || token != m_latestDeckLoad)
        return {};
    m_deckLoadPending = false;
    m_deckName = deck.name;
    m_tiles = deck.tiles;
    m_savedDeckName = deck.name;
    m_savedTiles = deck.tiles;
    m_errorMessage.reset();
    m_infoMessage.reset();
    // From here on the tiles belong to the selected category, which is the condition for saving
    // them. It must be set before startWaitingWrite, or a waiting save would be dropped.
    m_shownCategory = m_selectedCategory;
    refreshShortcutTileLabels();
    return startWaitingWrite();
}

// Ends a load that brought no deck. m_shownCategory is left alone: after a switch it still names
// the old category, so a waiting save is dropped and later ones are refused, and the old tiles are
// not written under the new category. A waiting reset still runs.
EditorFollowUp DeckEditorState::abandonLoadDeck(quint64 token)
{
    if (!m_deckLoadPending || token != m_latestDeckLoad)
        return {};
    m_deckLoadPending = false;
    return startWaitingWrite();
}

// ---- Saves and resets

bool DeckEditorState::runningWrite(quint64 token, WriteKind kind) const
{
    // The pushing flag makes a second report for the same write count for nothing.
    return m_running && m_running->token == token && m_running->kind == kind && !m_running->pushing;
}

// The category alone is not enough. If a write began under load 4 and the user went to another
// category (load 5) and back (load 6), the category matches again but the deck on screen is a
// newer one, and 6 differs from 4.
bool DeckEditorState::sameDeckAs(const RunningWrite &write) const
{
    return write.category == m_selectedCategory && write.deckLoad == m_latestDeckLoad && !m_deckLoadPending;
}

// Captures the deck and marks the write as running. Callers have to make sure that no write runs,
// no deck load is pending and the shown category is the selected one.
SaveRequest DeckEditorState::startSave()
{
    // The stored order is the order on screen: the store sorts by slot.
    renumberSlots();
    QString storedName = m_deckName.trimmed();
    if (storedName.isEmpty())
        storedName = displayName(m_selectedCategory); // plain English, not localized
    RunningWrite write;
    write.token = nextToken();
    write.kind = WriteKind::save;
    write.category = m_selectedCategory;
    write.deckLoad = m_latestDeckLoad;
    // Both names are kept. For " Work " the store gets "Work", while completePush compares the
    // untrimmed text with the field to see whether it was edited since.
    write.deckName = m_deckName;
    write.storedName = storedName;
    write.tiles = m_tiles;
    m_running = write;
    return SaveRequest{write.token, write.category, DeckTemplate(rawValue(write.category), storedName, write.tiles)};
}

// The category is a parameter because a reset that waited belongs to the category it was asked
// for, which need not be the selected one any more.
ResetRequest DeckEditorState::startReset(DeckCategoryID category)
{
    RunningWrite write;
    write.token = nextToken();
    write.kind = WriteKind::reset;
    write.category = category;
    write.deckLoad = m_latestDeckLoad;
    m_running = write;
    return ResetRequest{write.token, category};
}

// Called when a deck load or a write ends; returns at most one write, the save before the reset.
// If a save starts, the reset keeps waiting for the next call. A save whose deck never arrived is
// dropped, and the reset gets its turn at once.
EditorFollowUp DeckEditorState::startWaitingWrite()
{
    EditorFollowUp next;
    if (m_running || m_deckLoadPending)
        return next;
    if (m_waitingSave) {
        m_waitingSave = false;
        if (m_shownCategory == m_selectedCategory) {
            next.save = startSave();
            return next;
        }
    }
    if (m_waitingReset) {
        const DeckCategoryID category = *m_waitingReset;
        m_waitingReset.reset();
        next.reset = startReset(category);
    }
    return next;
}

std::optional<SaveRequest> DeckEditorState::beginSave()
{
    if (isSaving())
        return std::nullopt;
    // The save is remembered, not refused: the end of the load starts it through
    // startWaitingWrite.
    if (m_deckLoadPending) {
        m_waitingSave = true;
        return std::nullopt;
    }
    if (m_shownCategory != m_selectedCategory)
        return std::nullopt;
    return startSave();
}

EditorFollowUp DeckEditorState::startPush()
{
    // m_running stays set during the push, which keeps waiting writes back until completePush.
    m_running->pushing = true;
    EditorFollowUp next;
    next.push = PushRequest{m_running->token};
    return next;
}

EditorFollowUp DeckEditorState::failWrite(const QString &errorText)
{
    // Cleared first, since startWaitingWrite starts nothing while a write is running.
    m_running.reset();
    m_errorMessage = errorText;
    return startWaitingWrite();
}

EditorFollowUp DeckEditorState::completeSave(quint64 token)
{
    if (!runningWrite(token, WriteKind::save))
        return {};
    // The saved marks come from the capture, not from the current fields, so a key added while the
    // save ran still counts as an unsaved change.
    if (sameDeckAs(*m_running)) {
        m_savedTiles = m_running->tiles;
        m_savedDeckName = m_running->storedName;
    }
    return startPush();
}

EditorFollowUp DeckEditorState::failSave(quint64 token, const QString &errorText)
{
    return runningWrite(token, WriteKind::save) ? failWrite(errorText) : EditorFollowUp();
}

// One reset can wait. A second request made meanwhile replaces its category by the one selected
// now. A waiting save also holds a reset back, so the two run in the order save, reset.
std::optional<ResetRequest> DeckEditorState::beginReset()
{
    if (m_running || m_deckLoadPending || m_waitingSave || m_waitingReset) {
        m_waitingReset = m_selectedCategory;
        return std::nullopt;
    }
    return startReset(m_selectedCategory);
}

EditorFollowUp DeckEditorState::completeReset(quint64 token, const DeckTemplate &deck)
{
    if (!runningWrite(token, WriteKind::reset))
        return {};
    // When the user has moved on to another deck, the screen is left as it is; the deck is pushed
    // all the same, since the store already has it.
    if (sameDeckAs(*m_running)) {
        m_deckName = deck.name;
        m_tiles = deck.tiles;
        m_errorMessage.reset();
        // Needed when the load of this category had failed: the default deck is now on screen for
        // it, and saving becomes possible again.
        m_shownCategory = m_running->category;
    }
    return startPush();
}

EditorFollowUp DeckEditorState::failReset(quint64 token, const QString &errorText)
{
    return runningWrite(token, WriteKind::reset) ? failWrite(errorText) : EditorFollowUp();
}

EditorFollowUp DeckEditorState::completePush(quint64 token, int reachedPhones)
{
    if (!m_running || m_running->token != token || !m_running->pushing)
        return {};
    // Copied because the running mark must be gone before startWaitingWrite, while the capture is
    // still needed for the comparison.
    const RunningWrite write = *m_running;
    m_running.reset();
    bool dismiss = false;
    if (write.kind == WriteKind::save) {
        // Closing is for a save that reached at least one phone. With none, the window stays open
        // with a note; a reset does neither.
        if (reachedPhones > 0) {
            // Close only when that loses nothing: no edit since the capture, no write asked for.
            dismiss = write.category == m_selectedCategory && write.deckName == m_deckName && write.tiles == m_tiles
                      && !m_waitingReset;
        } else {
            m_infoMessage = DeckEditorTexts::savedWithoutPhoneText();
            m_errorMessage.reset();
        }
    }
    EditorFollowUp next = startWaitingWrite();
    next.dismiss = dismiss;
    return next;
}

// ---- Shortcuts

ShortcutsLoadRequest DeckEditorState::beginLoadShortcuts()
{
    // The previous list and icons stay in place until the result arrives; a newer load makes this
    // token stale.
    m_latestShortcutsLoad = nextToken();
    m_shortcutsLoadPending = true;
    m_shortcutsLoadState = ShortcutsLoadState::loading();
    return ShortcutsLoadRequest{m_latestShortcutsLoad};
}

void DeckEditorState::completeLoadShortcuts(quint64 token, const QList<CatalogShortcut> &shortcuts,
                                            const QList<ShortcutIconImage> &icons)
{
    if (!m_shortcutsLoadPending || token != m_latestShortcutsLoad)
        return;
    m_shortcutsLoadPending = false;
    QHash<QString, EditorImage> iconMap;
    for (const ShortcutIconImage &icon : icons) {
        if (!icon.image.isValid())
            continue;
        iconMap.insert(icon.identifier, icon.image);
        iconMap.insert(icon.identifier.toLower(), icon.image);
    }
    m_catalogShortcuts = shortcuts;
    m_shortcutIcons = iconMap;
    m_shortcutsLoadState = shortcuts.isEmpty() ? ShortcutsLoadState::empty() : ShortcutsLoadState::loaded();
    refreshShortcutTileLabels();
    // Shortcuts without a single usable icon point to a general cause, so the hint is given then
    // and not when only some icons are absent.
    if (!shortcuts.isEmpty() && iconMap.isEmpty())
        m_infoMessage = DeckEditorTexts::shortcutIconsHintText();
}

// Old names and icons are cleared, so the library does not offer entries the tool no longer
// confirms. The keys in the deck keep their labels.
void DeckEditorState::failLoadShortcuts(quint64 token, const QString &failureText)
{
    if (!m_shortcutsLoadPending || token != m_latestShortcutsLoad)
        return;
    m_shortcutsLoadPending = false;
    m_catalogShortcuts.clear();
    m_shortcutIcons.clear();
    m_shortcutsLoadState = ShortcutsLoadState::failed(failureText);
}

} // namespace keyloom
