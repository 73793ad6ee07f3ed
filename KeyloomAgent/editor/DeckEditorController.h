#pragma once

#include "KeyloomAgent/editor/DeckEditorState.h"
#include "KeyloomAgent/editor/DeckSlotListModel.h"
#include "KeyloomAgent/editor/LibraryListModel.h"

#include "KeyloomAgentCore/ShortcutIconSource.h"
#include "KeyloomAgentCore/WorkspaceClient.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace keyloom {

class DeckStore;
class ShortcutIconProvider;
struct InstalledApp;

struct DeckEditorOptions {
    // The Shortcuts tool; none: the installed keyloom-shortcuts.
    std::optional<QString> shortcutsExecutable;
    // Where the editor's Shortcut icons come from; null: the Shortcut files.
    std::shared_ptr<const ShortcutIconSource> shortcutIconSource;
};

// The deck editor's state for the views: properties, the editing operations, the two list models, and
// the loads, saves and resets run against the deck store, the applications catalog, the Shortcuts tool
// and the editor's own Shortcut icon provider. Main thread only. Every step that ends after the editor
// is gone stops there; a deck that was written is still pushed to the phones.
class DeckEditorController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the deck editor window")

    Q_PROPERTY(QString selectedCategory READ selectedCategory NOTIFY stateChanged)
    Q_PROPERTY(QString categoryTitle READ categoryTitle NOTIFY stateChanged)
    Q_PROPERTY(QString libraryTab READ libraryTab NOTIFY stateChanged)
    Q_PROPERTY(QString deckName READ deckName WRITE setDeckName NOTIFY stateChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY stateChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY stateChanged)
    Q_PROPERTY(QString infoMessage READ infoMessage NOTIFY stateChanged)
    Q_PROPERTY(bool isSaving READ isSaving NOTIFY stateChanged)
    Q_PROPERTY(bool hasUnsavedChanges READ hasUnsavedChanges NOTIFY stateChanged)
    Q_PROPERTY(int tileCount READ tileCount NOTIFY stateChanged)
    Q_PROPERTY(bool isFull READ isFull NOTIFY stateChanged)
    Q_PROPERTY(QString keysUsedCaption READ keysUsedCaption NOTIFY stateChanged)
    Q_PROPERTY(QString shortcutsLoadState READ shortcutsLoadState NOTIFY stateChanged)
    Q_PROPERTY(QString shortcutsFailureText READ shortcutsFailureText NOTIFY stateChanged)
    Q_PROPERTY(bool showFirstShortcutTip READ showFirstShortcutTip NOTIFY stateChanged)
    Q_PROPERTY(int dropTargetIndex READ dropTargetIndex NOTIFY stateChanged)
    Q_PROPERTY(bool isDeckDragActive READ isDeckDragActive WRITE setDeckDragActive NOTIFY stateChanged)
    Q_PROPERTY(bool hasSuggestedShortcut READ hasSuggestedShortcut NOTIFY stateChanged)
    Q_PROPERTY(QString suggestedShortcutName READ suggestedShortcutName NOTIFY stateChanged)
    Q_PROPERTY(QString suggestedShortcutIdentifier READ suggestedShortcutIdentifier NOTIFY stateChanged)
    Q_PROPERTY(QString missingVoiceAppsNote READ missingVoiceAppsNote NOTIFY stateChanged)
    Q_PROPERTY(QString voiceShortcutName READ voiceShortcutName CONSTANT)
    Q_PROPERTY(keyloom::DeckSlotListModel *slotModel READ slotModel CONSTANT)
    Q_PROPERTY(keyloom::LibraryListModel *libraryModel READ libraryModel CONSTANT)

public:
    // Pushes the decks to the phones; gives how many it reached.
    using PushDecks = std::function<QCoro::Task<int>()>;

    // The deck store must outlive every operation the editor starts.
    DeckEditorController(DeckStore &deckStore, WorkspaceClient workspace, PushDecks onSaved,
                         DeckEditorOptions options = {}, QObject *parent = nullptr);
    ~DeckEditorController() override;

    const DeckEditorState &state() const { return m_state; }

    QString selectedCategory() const;
    QString categoryTitle() const;
    QString libraryTab() const;
    QString deckName() const { return m_state.deckName(); }
    void setDeckName(const QString &name);
    QString searchText() const { return m_state.searchText(); }
    void setSearchText(const QString &text);
    // Empty when there is none.
    QString errorMessage() const { return m_state.errorMessage().value_or(QString()); }
    QString infoMessage() const { return m_state.infoMessage().value_or(QString()); }
    bool isSaving() const { return m_state.isSaving(); }
    bool hasUnsavedChanges() const { return m_state.hasUnsavedChanges(); }
    int tileCount() const { return int(m_state.tiles().size()); }
    bool isFull() const { return m_state.isFull(); }
    QString keysUsedCaption() const;
    // "loading", "loaded", "empty" or "failed".
    QString shortcutsLoadState() const;
    QString shortcutsFailureText() const { return m_state.shortcutsLoadState().failureText; }
    bool showFirstShortcutTip() const { return m_state.showFirstShortcutTip(); }
    // -1 when no slot is targeted.
    int dropTargetIndex() const { return m_state.dropTargetIndex().value_or(-1); }
    bool isDeckDragActive() const { return m_state.isDeckDragActive(); }
    void setDeckDragActive(bool active);
    bool hasSuggestedShortcut() const { return m_state.suggestedShortcut().has_value(); }
    QString suggestedShortcutName() const;
    QString suggestedShortcutIdentifier() const;
    QString missingVoiceAppsNote() const { return m_state.missingVoiceAppsNote().value_or(QString()); }
    QString voiceShortcutName() const;
    DeckSlotListModel *slotModel() { return &m_slotModel; }
    LibraryListModel *libraryModel() { return &m_libraryModel; }

    // A Shortcut's icon by identifier in any letter case; a null image when there is none.
    Q_INVOKABLE QImage shortcutIcon(const QString &identifier) const;
    Q_INVOKABLE bool isShortcutInDeck(const QString &identifier) const { return m_state.isShortcutInDeck(identifier); }
    // An icon as a source for a QML Image (a PNG data URL, made once per image); empty for a null image.
    Q_INVOKABLE QString imageSource(const QImage &image) const;
    // The accent colour of an icon (a Shortcut key's glow); undefined when the icon has none.
    Q_INVOKABLE QVariant imageAccent(const QImage &image) const;

    Q_INVOKABLE void selectCategory(const QString &category);
    Q_INVOKABLE void selectTab(const QString &tab);
    Q_INVOKABLE void addApp(const QString &bundleId);
    Q_INVOKABLE void addAction(const QString &actionId);
    Q_INVOKABLE void addShortcut(const QString &name, const QString &identifier, const QString &iconSymbol);
    Q_INVOKABLE bool handleDrop(const QStringList &payloads, int index);
    Q_INVOKABLE void setDropTarget(int index, bool isTargeted);
    Q_INVOKABLE void removeTile(int index);
    // Start the operations below without waiting for them.
    Q_INVOKABLE void start();
    Q_INVOKABLE void save();
    Q_INVOKABLE void reset();
    Q_INVOKABLE void reloadShortcuts();
    // Closes the editor; unsaved edits are dropped without a question.
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void openShortcutsFolder();

    // Each ends when its steps have ended. A save or reset that has to wait ends at once; the step that
    // ends the wait runs it.
    QCoro::Task<void> loadEditorContent();
    QCoro::Task<void> loadShortcuts();
    QCoro::Task<void> saveDeck();
    QCoro::Task<void> resetToDefaultDeck();

Q_SIGNALS:
    void stateChanged();
    // The window is to close: Cancel, or a save that reached a phone.
    void dismissRequested();

private:
    using Self = QPointer<DeckEditorController>;

    static QCoro::Task<void> runEditorContent(Self self);
    static QCoro::Task<void> runDeckLoad(Self self, DeckLoadRequest request);
    static QCoro::Task<void> runShortcutsLoad(Self self, ShortcutsLoadRequest request);
    static QCoro::Task<void> runSave(Self self, std::optional<SaveRequest> request);
    static QCoro::Task<void> runReset(Self self, std::optional<ResetRequest> request);
    // Reports a write's end to the state, then runs its push.
    static QCoro::Task<void> endWrite(Self self, bool written, std::function<EditorFollowUp(DeckEditorState &)> report,
                                      PushDecks onSaved);

    // Starts what the step that ended hands on; closes last, as that may end the editor.
    void follow(const EditorFollowUp &next);
    void startDeckLoad(const DeckLoadRequest &request);
    void setInstalledApps(const QList<InstalledApp> &apps);
    // After every change of the state: the models, then the properties.
    void stateDidChange();
    QList<DeckSlotListModel::Slot> slotRows() const;
    QList<LibraryListModel::Item> libraryItems() const;

    DeckStore *m_deckStore;
    WorkspaceClient m_workspace;
    PushDecks m_onSaved;
    DeckEditorOptions m_options;
    std::unique_ptr<ShortcutIconProvider> m_shortcutIconProvider;
    DeckEditorState m_state;
    DeckSlotListModel m_slotModel;
    LibraryListModel m_libraryModel;
    mutable QHash<qint64, QString> m_imageSources;
    mutable QHash<qint64, QVariant> m_imageAccents;
};

} // namespace keyloom
