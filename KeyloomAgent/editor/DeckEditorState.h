#pragma once

#include "KeyloomAgentCore/CatalogShortcut.h"

#include "protocol/BuiltinAction.h"
#include "protocol/DeckTemplate.h"
#include "protocol/DeckTile.h"
#include "protocol/StringEnum.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace keyloom {

// An image of the toolkit (a QImage in the Qt layer), carried through the state without being opened.
using EditorImage = QVariant;

// An application of the library as the editor keeps it.
struct EditorApp {
    QString label;
    QString bundleId;
    std::optional<QString> iconName;
    EditorImage icon;
    QVariant accent; // the toolkit's colour
};

// One icon of the Shortcut icon fetch: the image made from its bytes, or an invalid value when none
// could be made.
struct ShortcutIconImage {
    QString identifier;
    EditorImage image;
};

// Asynchronous steps are handed out as requests, each with a token; the caller does the work and
// reports back with the token. A report for a step that no longer counts changes nothing.
struct DeckLoadRequest {
    quint64 token = 0;
    DeckCategoryID category = DeckCategoryID::streaming;
};

struct SaveRequest {
    quint64 token = 0;
    DeckCategoryID category = DeckCategoryID::streaming;
    DeckTemplate deck; // what to store
};

struct ResetRequest {
    quint64 token = 0;
    DeckCategoryID category = DeckCategoryID::streaming;
};

// Push the decks to the phones after a save or reset, then report how many phones it reached.
struct PushRequest {
    quint64 token = 0;
};

struct ShortcutsLoadRequest {
    quint64 token = 0;
};

// What to do once a step has ended: at most one request to run, and whether to close the window.
struct EditorFollowUp {
    std::optional<SaveRequest> save;
    std::optional<ResetRequest> reset;
    std::optional<PushRequest> push;
    bool dismiss = false;
};

// The deck editor's state and every operation on it, without a toolkit: key editing, the library
// search, and the load, save and reset steps. Single-threaded; nothing here waits.
//
// Writes (a save or a reset, each with its push) run one at a time, and only while the deck of the
// selected category is shown: a save or reset asked for meanwhile waits and is handed out by the step
// that ends the wait.
class DeckEditorState {
public:
    enum class LibraryTab { apps, actions, shortcuts };
    friend constexpr auto enumTable(LibraryTab)
    {
        return EnumTable<LibraryTab, 3>{{
            {LibraryTab::apps, "apps"},
            {LibraryTab::actions, "actions"},
            {LibraryTab::shortcuts, "shortcuts"},
        }};
    }

    struct ShortcutsLoadState {
        enum class Kind { failed, loading, loaded, empty };
        Kind kind = Kind::loading;
        QString failureText; // failed only

        static ShortcutsLoadState failed(QString text) { return {Kind::failed, std::move(text)}; }
        static ShortcutsLoadState loading() { return {Kind::loading, {}}; }
        static ShortcutsLoadState loaded() { return {Kind::loaded, {}}; }
        static ShortcutsLoadState empty() { return {Kind::empty, {}}; }

        bool operator==(const ShortcutsLoadState &other) const
        {
            return kind == other.kind && (kind != Kind::failed || failureText == other.failureText);
        }
    };

    static constexpr qsizetype maxKeys = 24;

    // The Streaming deck selected, its localized title as the name, nothing loaded.
    DeckEditorState();

    // The fields.
    DeckCategoryID selectedCategory() const { return m_selectedCategory; }
    LibraryTab libraryTab() const { return m_libraryTab; }
    const QString &deckName() const { return m_deckName; }
    const QList<DeckTile> &tiles() const { return m_tiles; }
    const QList<DeckTile> &savedTiles() const { return m_savedTiles; }
    const QString &savedDeckName() const { return m_savedDeckName; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    const std::optional<QString> &infoMessage() const { return m_infoMessage; }
    // A save or reset runs or waits.
    bool isSaving() const { return m_running.has_value() || m_waitingSave || m_waitingReset.has_value(); }
    const QString &searchText() const { return m_searchText; }
    const QList<EditorApp> &installedApps() const { return m_installedApps; }
    const QList<CatalogShortcut> &catalogShortcuts() const { return m_catalogShortcuts; }
    // By identifier and by lower-cased identifier.
    const QHash<QString, EditorImage> &shortcutIcons() const { return m_shortcutIcons; }
    const ShortcutsLoadState &shortcutsLoadState() const { return m_shortcutsLoadState; }
    bool showFirstShortcutTip() const { return m_showFirstShortcutTip; }
    std::optional<int> dropTargetIndex() const { return m_dropTargetIndex; }
    bool isDeckDragActive() const { return m_isDeckDragActive; }

    // Values derived from the fields.
    QList<EditorApp> filteredApps() const;
    QList<BuiltinAction> filteredActions() const;
    QList<CatalogShortcut> filteredShortcuts() const;
    bool hasUnsavedChanges() const;
    QSet<QString> catalogShortcutIdentifiers() const;
    // The first application of each bundle identifier.
    QHash<QString, EditorApp> appsByBundleId() const;
    // Shortcut keys whose Shortcut the list lacks; every Shortcut key while the list is empty.
    QSet<QString> missingShortcutIdentifiers() const;
    bool isFull() const { return m_tiles.size() >= maxKeys; }
    bool isAppInDeck(const QString &bundleId) const;
    // Every application id the deck's application keys stand for: isAppInDeck for a whole library at once.
    QSet<QString> appIdsInDeck() const;
    bool isActionInDeck(BuiltinAction action) const;
    bool isShortcutInDeck(const QString &identifier) const;
    // Under the identifier, else under it in lower case.
    std::optional<EditorImage> shortcutIcon(const QString &identifier) const;
    std::optional<CatalogShortcut> suggestedShortcut() const;
    // None when Cursor and Wispr Flow are both among the applications.
    std::optional<QString> missingVoiceAppsNote() const;

    // The string a key of the preview is dragged with, as handleDrop reads it.
    static QString dragPayload(const DeckTile &tile);
    // `text` holds `search`, case ignored under the current locale.
    static bool matchesSearch(const QString &text, const QString &search);

    // Key editing.
    void addApp(const EditorApp &app);
    void addAction(BuiltinAction action);
    void addShortcut(const QString &name, const QString &identifier, const QString &iconSymbol);
    bool handleDrop(const QStringList &payloads, int index);
    bool dropApp(const QString &bundleId, int index);
    bool dropAction(BuiltinAction action, int index);
    bool dropShortcut(const QString &name, const QString &identifier, int index);
    void setDropTarget(int index, bool isTargeted);
    void removeTile(int index);
    void renumberSlots();
    void refreshShortcutTileLabels();

    // Plain field changes from the views.
    void setDeckName(const QString &name) { m_deckName = name; }
    void setSearchText(const QString &text) { m_searchText = text; }
    void setDeckDragActive(bool active) { m_isDeckDragActive = active; }
    // Also when the tab is the selected one: the search is cleared.
    void selectTab(LibraryTab tab);
    void setInstalledApps(QList<EditorApp> apps) { m_installedApps = std::move(apps); }

    // Loading the deck of the selected category; only the latest load lands.
    DeckLoadRequest beginLoadDeck();
    // None when the category is already selected; otherwise the load of its deck.
    std::optional<DeckLoadRequest> selectCategory(DeckCategoryID category);
    EditorFollowUp completeLoadDeck(quint64 token, const DeckTemplate &deck);
    // The load ended without a deck: a save waiting for it is dropped.
    EditorFollowUp abandonLoadDeck(quint64 token);

    // "Save to iPhone". None while a write runs or waits (the button is disabled), while the deck
    // loads (the save then waits), or while no deck of the selected category has been shown.
    std::optional<SaveRequest> beginSave();
    EditorFollowUp completeSave(quint64 token);
    EditorFollowUp failSave(quint64 token, const QString &errorText);

    // "Reset to … defaults", for the selected category. None while another write runs or the deck
    // loads: the reset then waits.
    std::optional<ResetRequest> beginReset();
    EditorFollowUp completeReset(quint64 token, const DeckTemplate &deck);
    EditorFollowUp failReset(quint64 token, const QString &errorText);

    // The push after a save or reset ended, reaching this many phones.
    EditorFollowUp completePush(quint64 token, int reachedPhones);

    // The Shortcuts list; only the latest load lands.
    ShortcutsLoadRequest beginLoadShortcuts();
    void completeLoadShortcuts(quint64 token, const QList<CatalogShortcut> &shortcuts,
                               const QList<ShortcutIconImage> &icons);
    void failLoadShortcuts(quint64 token, const QString &failureText);

private:
    enum class WriteKind { save, reset };
    struct RunningWrite {
        quint64 token = 0;
        WriteKind kind = WriteKind::save;
        bool pushing = false;
        DeckCategoryID category = DeckCategoryID::streaming;
        quint64 deckLoad = 0; // the latest deck load when the write began
        // A save's capture: the name as typed, the name stored, the tiles.
        QString deckName;
        QString storedName;
        QList<DeckTile> tiles;
    };

    bool hasRoom() const { return m_tiles.size() < maxKeys; }
    qsizetype appPosition(const QString &bundleId) const;
    qsizetype actionPosition(const QString &actionId) const;
    qsizetype shortcutPosition(const QString &identifier) const;
    bool hasShortcutKey() const;
    // Moves the key at `from` to min(index, count after removal).
    void moveTile(qsizetype from, int index);
    void insertTile(const DeckTile &tile, int index);
    void refuseFull();
    void clearDropTargeting();

    quint64 nextToken() { return ++m_lastToken; }
    // The write of this token runs and has not reached its push.
    bool runningWrite(quint64 token, WriteKind kind) const;
    // The deck load and selection have not moved since the write began.
    bool sameDeckAs(const RunningWrite &write) const;
    SaveRequest startSave();
    ResetRequest startReset(DeckCategoryID category);
    EditorFollowUp startWaitingWrite();
    EditorFollowUp startPush();
    EditorFollowUp failWrite(const QString &errorText);

    DeckCategoryID m_selectedCategory = DeckCategoryID::streaming;
    LibraryTab m_libraryTab = LibraryTab::apps;
    QString m_deckName;
    QList<DeckTile> m_tiles;
    QList<DeckTile> m_savedTiles;
    QString m_savedDeckName;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_infoMessage;
    QString m_searchText;
    QList<EditorApp> m_installedApps;
    QList<CatalogShortcut> m_catalogShortcuts;
    QHash<QString, EditorImage> m_shortcutIcons;
    ShortcutsLoadState m_shortcutsLoadState;
    bool m_showFirstShortcutTip = false;
    std::optional<int> m_dropTargetIndex;
    bool m_isDeckDragActive = false;

    quint64 m_lastToken = 0;
    quint64 m_latestDeckLoad = 0;
    bool m_deckLoadPending = false;
    // The category whose deck `tiles` holds; none before the first deck is shown.
    std::optional<DeckCategoryID> m_shownCategory;
    std::optional<RunningWrite> m_running;
    bool m_waitingSave = false;
    std::optional<DeckCategoryID> m_waitingReset;
    quint64 m_latestShortcutsLoad = 0;
    bool m_shortcutsLoadPending = false;
};

} // namespace keyloom
