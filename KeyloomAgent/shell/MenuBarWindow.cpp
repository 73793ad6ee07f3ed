/*
 * Presents the menu either as a popup opened from a tray icon or as an ordinary window when no
 * tray is found. show() builds the view, tests for an XEmbed tray directly, then asks the
 * StatusNotifier watcher over D-Bus without blocking. A positive answer leads to useTray();
 * otherwise the window is shown once and the search goes on in the background. m_usesTray is never
 * reset here, so the first usable tray ends the search, and m_decided keeps repeated negative
 * answers from showing the window again.
 */
#include "KeyloomAgent/shell/MenuBarWindow.h"

#include "KeyloomAgent/connection/ListenerService.h"
#include "KeyloomAgent/editor/DeckEditorWindowPresenter.h"
#include "KeyloomAgent/shell/AgentViewModel.h"

#include "KeyloomUI/SymbolImages.h"

#include <QCursor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QIcon>
#include <QPalette>
#include <QPixmap>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QSystemTrayIcon>

#include <cstdlib>

#include <xcb/xcb.h>

namespace keyloom {

namespace {

// Clicking the tray icon can take the focus from an open window and so hide it before the click
// arrives. A click this soon after such a hide is taken as closing the window.
constexpr qint64 focusLossClickMs = 300;
constexpr int trayHostPollMs = 5000;
// Bounds how long the ordinary window is held back at start: with a watcher that never answers, it
// appears after about two seconds.
constexpr int hostQueryTimeoutMs = 2000;
constexpr int hostSettleMs = 500;

QIcon trayIconImage()
{
    QIcon icon;
    // A template-like icon: the symbol in the panel's usual light foreground.
    for (const int side : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(QPixmap::fromImage(
            SymbolImages::render(QStringLiteral("rectangle.grid.2x2"), QSize(side, side), QColor(0xF2, 0xF2, 0xF5))));
    return icon;
}

// An XEmbed tray owns the X selection _NET_SYSTEM_TRAY_S<screen>. Two round trips to the X server.
bool hasXEmbedTray()
{
    // Null when Qt does not run on X11, as on a native Wayland session; there is then no XEmbed
    // tray to find.
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return false;
    char *host = nullptr;
    int display = 0;
    int screen = 0;
    // A null name makes xcb read DISPLAY, and zero means it could not be parsed. With ":0.1" the
    // screen is 1 and the selection asked for is _NET_SYSTEM_TRAY_S1.
    if (xcb_parse_display(nullptr, &host, &display, &screen) == 0)
        screen = 0;
    std::free(host);
    const QByteArray name = "_NET_SYSTEM_TRAY_S" + QByteArray::number(screen);
    // The 1 asks for the atom only if it exists. If nobody has created that name, no tray can own
    // the selection, and the second round trip is spared.
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, uint16_t(name.size()), name.constData()), nullptr);
    const xcb_atom_t selection = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(atom);
    if (selection == XCB_ATOM_NONE)
        return false;
    xcb_get_selection_owner_reply_t *owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    const bool owned = owner && owner->owner != XCB_WINDOW_NONE;
    // xcb replies are allocated with malloc and belong to the caller. A failed request gives a
    // null reply, which counts as no tray and is harmless to free.
    std::free(owner);
    return owned;
}

} // namespace

MenuBarWindow::MenuBarWindow(AgentViewModel &viewModel, QObject *parent)
    : QObject(parent)
    , m_viewModel(viewModel)
{
    // Only configured here; the timer starts once a search has found no tray and stops when one is
    // used.
    m_trayHostPoll.setInterval(trayHostPollMs);
    connect(&m_trayHostPoll, &QTimer::timeout, this, &MenuBarWindow::lookForXEmbedTray);
}

MenuBarWindow::~MenuBarWindow() = default;

// Builds the view on first use and does nothing afterwards, so both show() and toggle() can call
// it.
void MenuBarWindow::createWindow()
{
    if (m_window)
        return;
    m_window = std::make_unique<QQuickView>();
    m_window->setTitle(title);
    // Behind the glass panel's rounded corners; a desktop without a compositor shows no transparency.
    m_window->setColor(QGuiApplication::palette().window().color());
    m_window->setResizeMode(QQuickView::SizeViewToRootObject);
    // Has to precede setSource(), which creates the root object: its bindings then find viewModel
    // already set.
    m_window->setInitialProperties({{QStringLiteral("viewModel"), QVariant::fromValue<QObject *>(&m_viewModel)}});
    m_window->setSource(QUrl(QStringLiteral("qrc:/qt/qml/KeyloomShell/MenuBarView.qml")));
    // The root is null if the QML did not load. Its signals are declared in QML and unknown to the
    // compiler, hence the string-based connections.
    if (QQuickItem *root = m_window->rootObject()) {
        connect(root, SIGNAL(quitRequested()), this, SIGNAL(quitRequested()));
        connect(root, SIGNAL(editDeckRequested()), this, SLOT(openDeckEditor()));
    }
    // Closes the popup when it loses the focus and notes the moment for toggle(). Without a tray
    // the window stays open, as there would be no icon to bring it back.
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
    lookForXEmbedTray();
    if (!m_usesTray)
        lookForStatusNotifierHost();
}

// Asks the watcher whether a host is registered. It is called at start, on bus signals and after
// its own answer, yet keeps only one query in flight; calls made meanwhile are merged into a
// single repeat.
void MenuBarWindow::lookForStatusNotifierHost()
{
    if (m_usesTray)
        return;
    if (m_lookingForHost) {
        // The answer on its way may be older than the news: ask again when it is in.
        m_lookAgain = true;
        return;
    }
    m_lookingForHost = true;
    m_lookAgain = false;
    QDBusMessage query = QDBusMessage::createMethodCall(trayWatcherService, trayWatcherPath,
                                                        QStringLiteral("org.freedesktop.DBus.Properties"),
                                                        QStringLiteral("Get"));
    query << trayWatcherService << QStringLiteral("IsStatusNotifierHostRegistered");
    // Asking must not start a watcher that is not running.
    query.setAutoStartService(false);
    auto *call = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(query, hostQueryTimeoutMs), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *answered) {
        answered->deleteLater();
        // Cleared first, or the repeat at the end of this handler would be turned away as a query
        // still in flight.
        m_lookingForHost = false;
        const QDBusMessage reply = answered->reply();
        // Properties.Get wraps its result in a D-Bus variant, so the boolean is unwrapped twice.
        // An error, a time-out or an empty reply counts as no host.
        const bool hostRuns = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
                              qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant().toBool();
        if (hostRuns)
            useTray();
        // Tests the outcome rather than the answer, because useTray() declines while Qt itself
        // reports no tray; the window is then shown as if no host had answered.
        if (m_usesTray)
            return;
        showWithoutTray();
        if (m_lookAgain)
            lookForStatusNotifierHost();
    });
}

void MenuBarWindow::lookForXEmbedTray()
{
    if (!m_usesTray && hasXEmbedTray())
        useTray();
}

// Needs the window to exist, which show() ensures before any search. Later negative answers skip
// the first block, so a window the user has closed does not come back.
void MenuBarWindow::showWithoutTray()
{
    if (!m_decided) {
        // No tray host: an ordinary window, and an icon once a host appears.
        m_decided = true;
        m_window->setFlags(Qt::Window);
        m_window->show();
    }
    watchForTrayHost();
}

// Every negative answer leads here, so the watcher and its signal connection are made only once,
// while the poll timer is simply started again.
void MenuBarWindow::watchForTrayHost()
{
    if (!m_trayHostWatcher) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        m_trayHostWatcher = std::make_unique<QDBusServiceWatcher>(trayWatcherService, bus,
                                                                  QDBusServiceWatcher::WatchForRegistration);
        connect(m_trayHostWatcher.get(), &QDBusServiceWatcher::serviceRegistered, this, [this] {
            // A watcher's host registers with it a moment after the watcher itself.
            QTimer::singleShot(hostSettleMs, this, &MenuBarWindow::lookForStatusNotifierHost);
        });
        // Covers a host that joins a watcher already running, where no new service registration
        // would be seen.
        bus.connect(trayWatcherService, trayWatcherPath, trayWatcherService,
                    QStringLiteral("StatusNotifierHostRegistered"), this, SLOT(lookForStatusNotifierHost()));
    }
    // An XEmbed tray announces itself on the X server, not on the bus.
    if (qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
        m_trayHostPoll.start();
}

// Switches to the tray for good and ends the search. The guard makes further calls harmless, such
// as one from a poll or a delayed look that comes after the switch.
void MenuBarWindow::useTray()
{
    if (m_usesTray || !QSystemTrayIcon::isSystemTrayAvailable())
        return;
    m_usesTray = true;
    m_decided = true;
    m_trayHostPoll.stop();
    if (m_trayHostWatcher) {
        // This connection was made on the bus itself, so destroying the watcher object would not
        // remove it.
        QDBusConnection::sessionBus().disconnect(trayWatcherService, trayWatcherPath, trayWatcherService,
                                                 QStringLiteral("StatusNotifierHostRegistered"), this,
                                                 SLOT(lookForStatusNotifierHost()));
        m_trayHostWatcher.reset();
    }
    m_tray = std::make_unique<QSystemTrayIcon>(trayIconImage());
    m_tray->setToolTip(title);
    connect(m_tray.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            toggle();
    });
    m_tray->show();
    // A window that is on screen keeps its ordinary frame for now; toggle() applies the popup
    // flags when it is next opened.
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
    // If the focus was lost 50 ms ago, this click caused the hide and the window stays closed.
    // Invalidating the timer lets the very next click open it, however soon it comes.
    if (m_hiddenByFocusLoss.isValid() && m_hiddenByFocusLoss.elapsed() < focusLossClickMs) {
        m_hiddenByFocusLoss.invalidate();
        return;
    }
    if (m_usesTray) {
        // Flags and position are set while the window is still hidden, so it appears as a popup in
        // its final place.
        m_window->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        placeUnderTrayIcon();
    }
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
}

void MenuBarWindow::openDeckEditor()
{
    ListenerService &listener = m_viewModel.listenerService();
    // The callback holds a reference to the listener and not to this window, so the listener must
    // live as long as the presenter may call it.
    DeckEditorWindowPresenter::shared().present(m_viewModel.deckStore(), WorkspaceClient::live(),
                                                [&listener] { return listener.broadcastDecksSnapshot(); });
}

void MenuBarWindow::placeUnderTrayIcon()
{
    // A StatusNotifierItem host keeps the icon's place to itself: the pointer, which just clicked it,
    // stands in for it.
    QRect icon = m_tray ? m_tray->geometry() : QRect();
    if (!icon.isValid())
        icon = QRect(QCursor::pos(), QSize(1, 1));
    // A point outside every screen gives null, and the primary screen is used instead.
    QScreen *screen = QGuiApplication::screenAt(icon.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    // A view that has not been shown may still have an empty size; the size it took from its root
    // object stands in.
    const QSize size = m_window->size().isEmpty() ? m_window->initialSize() : m_window->size();
    int x = icon.center().x() - size.width() / 2;
    // Below an icon in the upper half of the screen, above one in the lower half.
    int y = icon.center().y() < area.center().y() ? icon.bottom() + 4 : icon.top() - 4 - size.height();
    if (area.isValid()) {
        // With an area from 0 to 1919, an icon centred at 1900 and a window 360 wide, x is 1720
        // and is pulled back to 1559. The inner qMax keeps the upper bound from falling below the
        // lower one, so a window larger than the area is pinned to its left or top edge.
        x = qBound(area.left(), x, qMax(area.left(), area.right() - size.width()));
        y = qBound(area.top(), y, qMax(area.top(), area.bottom() - size.height()));
    }
    m_window->setPosition(x, y);
}

} // namespace keyloom
