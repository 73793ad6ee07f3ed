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
class MenuBarWindow : public QObject {
    Q_OBJECT

public:
    static inline const QString title = QStringLiteral("Keyloom Agent");
    static inline const QString trayWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");

    explicit MenuBarWindow(AgentViewModel &viewModel, QObject *parent = nullptr);
    ~MenuBarWindow() override;

    // Shows the tray icon, or the window where there is no tray host.
    void show();
    // Drops the window under the tray icon, or hides it when it shows.
    void toggle();

    QQuickView *window() const { return m_window.get(); }
    QSystemTrayIcon *trayIcon() const { return m_tray.get(); }
    bool usesTray() const { return m_usesTray; }

Q_SIGNALS:
    void quitRequested();

private:
    void createWindow();
    void watchForTrayHost();
    void useTrayIfAvailable();
    void placeUnderTrayIcon();

    AgentViewModel &m_viewModel;
    std::unique_ptr<QQuickView> m_window;
    std::unique_ptr<QSystemTrayIcon> m_tray;
    std::unique_ptr<QDBusServiceWatcher> m_trayHostWatcher;
    QTimer m_trayHostPoll;
    bool m_usesTray = false;
    // A click on the icon takes the focus from the window before it arrives: that click closes it.
    QElapsedTimer m_hiddenByFocusLoss;
};

} // namespace keyloom
