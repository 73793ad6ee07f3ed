#pragma once

#include "KeyloomAgent/editor/DeckEditorController.h"

#include "KeyloomAgentCore/WorkspaceClient.h"

#include <QObject>
#include <QPointer>
#include <QQuickView>
#include <QSize>
#include <QString>

class QScreen;
class QWindow;

namespace keyloom {

class DeckStore;

// The deck editor's one window: made when the editor is first asked for, brought forward (and centred
// on the pointer's screen) when it is asked for again, and forgotten when it closes, so that the next
// request starts a fresh editor. Cancel, the window's close button and a save that reached a phone all
// end in the same close handling. Main thread only.
class DeckEditorWindowPresenter : public QObject {
    Q_OBJECT

public:
    static inline const QString title = QStringLiteral("Edit Deck");
    // The window opens taller where its content needs it and the screen has room.
    static constexpr QSize windowSize{1120, 780};
    static constexpr QSize minimumSize{1080, 760};

    explicit DeckEditorWindowPresenter(QObject *parent = nullptr);
    ~DeckEditorWindowPresenter() override;

    // The presenter of the process, owned by the application.
    static DeckEditorWindowPresenter &shared();

    // Shows the editor over the deck store (which must outlive the window) or, while its window is open,
    // only brings that window forward: the open editor keeps what it was made with and its edits.
    void present(DeckStore &deckStore, WorkspaceClient workspace, DeckEditorController::PushDecks onSaved,
                 DeckEditorOptions options = {});

    // The open window and its editor; null when none is open.
    QQuickView *window() const { return m_window; }
    DeckEditorController *controller() const { return m_controller; }

    // Moves the window, keeping its size, to the centre of the usable area of the screen under the
    // pointer; else of its own screen, else of the primary screen.
    static void centerOnActiveScreen(QWindow &window);

    // The screen under the pointer; else the window's own, else the primary screen.
    static QScreen *activeScreen(const QWindow &window);

    // Shortens the window, frame included, to the height of the usable area of its screen where it is
    // taller, and centres it again.
    static void fitToScreen(QWindow &window);

Q_SIGNALS:
    // The window closed; the presenter holds none now.
    void windowClosed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void bringToFront();
    static void raise(QWindow &window);
    // Closes the window as its close button would; the window's closing ends in windowWillClose.
    void closeWindow();
    void windowWillClose();

    // The window owns the editor.
    QPointer<QQuickView> m_window;
    QPointer<DeckEditorController> m_controller;
    bool m_fitted = false;
};

} // namespace keyloom
