#include "KeyloomAgent/shell/MenuBarWindow.h"

#include "KeyloomAgent/shell/AgentViewModel.h"

#include "KeyloomUI/SymbolImages.h"

#include <QCursor>
#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QIcon>
#include <QPalette>
#include <QPixmap>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QSystemTrayIcon>

namespace keyloom {

namespace {

constexpr qint64 focusLossClickMs = 300;
constexpr int trayHostPollMs = 5000;

QIcon trayIconImage()
{
    QIcon icon;
    // A template-like icon: the symbol in the panel's usual light foreground.
    for (const int side : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(QPixmap::fromImage(
            SymbolImages::render(QStringLiteral("rectangle.grid.2x2"), QSize(side, side), QColor(0xF2, 0xF2, 0xF5))));
    return icon;
}

} // namespace

MenuBarWindow::MenuBarWindow(AgentViewModel &viewModel, QObject *parent)
    : QObject(parent)
    , m_viewModel(viewModel)
{
    m_trayHostPoll.setInterval(trayHostPollMs);
    connect(&m_trayHostPoll, &QTimer::timeout, this, &MenuBarWindow::useTrayIfAvailable);
}

MenuBarWindow::~MenuBarWindow() = default;

void MenuBarWindow::createWindow()
{
    if (m_window)
        return;
    m_window = std::make_unique<QQuickView>();
    m_window->setTitle(title);
    // Behind the glass panel's rounded corners; a desktop without a compositor shows no transparency.
    m_window->setColor(QGuiApplication::palette().window().color());
    m_window->setResizeMode(QQuickView::SizeViewToRootObject);
    m_window->setInitialProperties({{QStringLiteral("viewModel"), QVariant::fromValue<QObject *>(&m_viewModel)}});
    m_window->setSource(QUrl(QStringLiteral("qrc:/qt/qml/KeyloomShell/MenuBarView.qml")));
    if (QQuickItem *root = m_window->rootObject())
        connect(root, SIGNAL(quitRequested()), this, SIGNAL(quitRequested()));
    connect(m_window.get(), &QWindow::activeChanged, this, [this] {
        if (m_usesTray && m_window->isVisible() && !m_window->isActive()) {
            m_window->hide();
            m_hiddenByFocusLoss.start();
        }
    });
}

void MenuBarWindow::show()
{
    createWindow();
    useTrayIfAvailable();
    if (!m_usesTray) {
        // No tray host: an ordinary window, and an icon once a host appears.
        m_window->setFlags(Qt::Window);
        m_window->show();
        watchForTrayHost();
    }
}

void MenuBarWindow::watchForTrayHost()
{
    if (!m_trayHostWatcher) {
        m_trayHostWatcher = std::make_unique<QDBusServiceWatcher>(
            trayWatcherService, QDBusConnection::sessionBus(), QDBusServiceWatcher::WatchForRegistration);
        connect(m_trayHostWatcher.get(), &QDBusServiceWatcher::serviceRegistered, this, [this] {
            // Qt's tray notices the watcher on its own; look again once it has.
            QTimer::singleShot(500, this, &MenuBarWindow::useTrayIfAvailable);
        });
    }
    // An XEmbed tray announces itself on the X server, not on the bus.
    m_trayHostPoll.start();
}

void MenuBarWindow::useTrayIfAvailable()
{
    if (m_usesTray || !QSystemTrayIcon::isSystemTrayAvailable())
        return;
    m_usesTray = true;
    m_trayHostPoll.stop();
    m_trayHostWatcher.reset();
    m_tray = std::make_unique<QSystemTrayIcon>(trayIconImage());
    m_tray->setToolTip(title);
    connect(m_tray.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            toggle();
    });
    m_tray->show();
    if (m_window && !m_window->isVisible())
        m_window->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
}

void MenuBarWindow::toggle()
{
    createWindow();
    if (m_window->isVisible()) {
        m_window->hide();
        return;
    }
    if (m_hiddenByFocusLoss.isValid() && m_hiddenByFocusLoss.elapsed() < focusLossClickMs) {
        m_hiddenByFocusLoss.invalidate();
        return;
    }
    if (m_usesTray) {
        m_window->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        placeUnderTrayIcon();
    }
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
}

void MenuBarWindow::placeUnderTrayIcon()
{
    // A StatusNotifierItem host keeps the icon's place to itself: the pointer, which just clicked it,
    // stands in for it.
    QRect icon = m_tray ? m_tray->geometry() : QRect();
    if (!icon.isValid())
        icon = QRect(QCursor::pos(), QSize(1, 1));
    QScreen *screen = QGuiApplication::screenAt(icon.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    const QSize size = m_window->size().isEmpty() ? m_window->initialSize() : m_window->size();
    int x = icon.center().x() - size.width() / 2;
    // Below an icon in the upper half of the screen, above one in the lower half.
    int y = icon.center().y() < area.center().y() ? icon.bottom() + 4 : icon.top() - 4 - size.height();
    if (area.isValid()) {
        x = qBound(area.left(), x, qMax(area.left(), area.right() - size.width()));
        y = qBound(area.top(), y, qMax(area.top(), area.bottom() - size.height()));
    }
    m_window->setPosition(x, y);
}

} // namespace keyloom
