#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>

class QDBusServiceWatcher;
class QQuickView;
class QSystemTrayIcon;

namespace keyloom {

class AgentViewModel;

// The agent's one scene: a tray icon whose click drops the menu window under it, a frameless window
// that hides again when it loses the focus. Without a tray host the window shows as an ordinary window,
// and a host that turns up later gets the icon. Main thread only.
//
// Qt answers "is there a StatusNotifierItem host" once per process, at its first tray query, and keeps
// that answer: asked before a host runs, it would never show the icon. So Qt's tray is touched only once
// a host has been seen here, on the session bus or as the X server's XEmbed tray selection.
class MenuBarWindow : public QObject {
    Q_OBJECT

public:
    static inline const QString title = QStringLiteral("Keyloom Agent");
    static inline const QString trayWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
    static inline const QString trayWatcherPath = QStringLiteral("/StatusNotifierWatcher");

    explicit MenuBarWindow(AgentViewModel &viewModel, QObject *parent = nullptr);
    ~MenuBarWindow() override;

    // Shows the tray icon, or the window where there is no tray host (decided once the session bus has
    // answered).
    void show();
    // Drops the window under the tray icon, or hides it when it shows.
    void toggle();

    QQuickView *window() const { return m_window.get(); }
    QSystemTrayIcon *trayIcon() const { return m_tray.get(); }
    bool usesTray() const { return m_usesTray; }

public Q_SLOTS:
    // "Edit Deck…": the deck editor over the agent's deck store; a save is pushed to the phones.
    void openDeckEditor();

Q_SIGNALS:
    void quitRequested();

private Q_SLOTS:
    // Asks the session bus whether a StatusNotifierItem host runs; the answer comes back asynchronously.
    void lookForStatusNotifierHost();

private:
    void createWindow();
    void watchForTrayHost();
    void lookForXEmbedTray();
    void useTray();
    void showWithoutTray();
    void placeUnderTrayIcon();

    AgentViewModel &m_viewModel;
    std::unique_ptr<QQuickView> m_window;
    std::unique_ptr<QSystemTrayIcon> m_tray;
    std::unique_ptr<QDBusServiceWatcher> m_trayHostWatcher;
    QTimer m_trayHostPoll;
    bool m_usesTray = false;
    bool m_lookingForHost = false;
    bool m_lookAgain = false;
    // Whether the first answer about a tray host has come: the ordinary window shows only then.
    bool m_decided = false;
    // A click on the icon takes the focus from the window before it arrives: that click closes it.
    QElapsedTimer m_hiddenByFocusLoss;
};

} // namespace keyloom
