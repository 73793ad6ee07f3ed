#include "KeyloomAgent/editor/DeckEditorWindowPresenter.h"

#include "KeyloomAgent/editor/EditorImageProvider.h"

#include <QColor>
#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QtMath>
#include <QQuickView>
#include <QRectF>
#include <QScreen>
#include <QTimer>
#include <QUrl>

#include <utility>

namespace keyloom {

namespace {

// Under the editor's own background, seen only for the moment before its first frame.
const QColor windowColour(0x11, 0x11, 0x14);

} // namespace

DeckEditorWindowPresenter::DeckEditorWindowPresenter(QObject *parent)
    : QObject(parent)
{
}

DeckEditorWindowPresenter::~DeckEditorWindowPresenter()
{
    delete m_window.data();
}

DeckEditorWindowPresenter &DeckEditorWindowPresenter::shared()
{
    static QPointer<DeckEditorWindowPresenter> presenter;
    if (!presenter)
        presenter = new DeckEditorWindowPresenter(QCoreApplication::instance());
    return *presenter;
}

void DeckEditorWindowPresenter::present(DeckStore &deckStore, WorkspaceClient workspace,
                                        DeckEditorController::PushDecks onSaved, DeckEditorOptions options)
{
    if (m_window) {
        bringToFront();
        return;
    }

    auto *view = new QQuickView();
    // The window owns its editor; a step still running when both are gone finds them gone and stops.
    auto *controller =
        new DeckEditorController(deckStore, std::move(workspace), std::move(onSaved), std::move(options), view);
    view->setTitle(title);
    view->setColor(windowColour);
    view->setResizeMode(QQuickView::SizeRootObjectToView);
    view->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    EditorImageProvider::install(*view->engine());
    view->setInitialProperties({{QStringLiteral("controller"), QVariant::fromValue<QObject *>(controller)}});
    view->setSource(QUrl(QStringLiteral("qrc:/qt/qml/KeyloomEditor/DeckEditorWindow.qml")));
    // Taller where the phone preview and the lines under it need more, as far as the screen allows;
    // the frame's own height is known once the window is on screen (fitToScreen).
    QSize size = windowSize;
    if (const QQuickItem *root = view->rootObject())
        size.setHeight(qMax(size.height(), qCeil(root->implicitHeight())));
    if (const QScreen *screen = activeScreen(*view))
        size.setHeight(qMin(size.height(), screen->availableGeometry().height()));
    // On a low screen, lower than the usual least height: the phone preview is shorter there.
    view->setMinimumSize(QSize(minimumSize.width(), qMin(minimumSize.height(), size.height())));
    view->resize(size);
    m_fitted = false;
    view->installEventFilter(this);
    // An editor whose window has already closed must not close the next one.
    connect(controller, &DeckEditorController::dismissRequested, this, [this, editor = QPointer(controller)] {
        if (editor && editor == m_controller)
            closeWindow();
    });
    m_window = view;
    m_controller = controller;
    bringToFront();
}

void DeckEditorWindowPresenter::bringToFront()
{
    if (!m_window)
        return;
    raise(*m_window);
    // Once more when the window system has taken the new window in; only if it is still the one shown.
    QTimer::singleShot(0, this, [this, window = m_window] {
        if (window && window == m_window)
            raise(*window);
    });
}

void DeckEditorWindowPresenter::raise(QWindow &window)
{
    centerOnActiveScreen(window);
    window.show();
    window.raise();
    window.requestActivate();
}

QScreen *DeckEditorWindowPresenter::activeScreen(const QWindow &window)
{
    const QPoint pointer = QCursor::pos();
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (QScreen *screen : screens) {
        if (screen->geometry().contains(pointer))
            return screen;
    }
    if (QScreen *own = window.screen())
        return own;
    if (QScreen *primary = QGuiApplication::primaryScreen())
        return primary;
    return screens.isEmpty() ? nullptr : screens.constFirst();
}

void DeckEditorWindowPresenter::fitToScreen(QWindow &window)
{
    const QScreen *screen = activeScreen(window);
    if (!screen)
        return;
    const int room = screen->availableGeometry().height() - (window.frameGeometry().height() - window.height());
    if (window.height() <= room || room <= 0)
        return;
    // A small screen: the window may be shorter than its usual least height (the preview shrinks).
    window.setMinimumHeight(qMin(window.minimumHeight(), room));
    window.resize(window.width(), room);
    centerOnActiveScreen(window);
}

void DeckEditorWindowPresenter::centerOnActiveScreen(QWindow &window)
{
    const QScreen *target = activeScreen(window);
    if (!target)
        return;
    const QRectF area = target->availableGeometry();
    const QRect frame = window.frameGeometry();
    window.setFramePosition(QPoint(qRound(area.center().x() - frame.width() * 0.5),
                                   qRound(area.center().y() - frame.height() * 0.5)));
}

bool DeckEditorWindowPresenter::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Close && watched == m_window)
        windowWillClose();
    // The window system has framed the window by its first exposure.
    if (event->type() == QEvent::Expose && watched == m_window && !m_fitted && m_window->isExposed()) {
        m_fitted = true;
        fitToScreen(*m_window);
    }
    return QObject::eventFilter(watched, event);
}

void DeckEditorWindowPresenter::closeWindow()
{
    if (!m_window)
        return;
    m_window->close();
    // A window that never reached the window system closes without a close event.
    if (m_window)
        windowWillClose();
}

void DeckEditorWindowPresenter::windowWillClose()
{
    QQuickView *window = m_window;
    if (!window)
        return;
    m_window.clear();
    m_controller.clear();
    window->removeEventFilter(this);
    // Not now: the window is still inside its close event, or the editor inside the step that asked.
    window->deleteLater();
    Q_EMIT windowClosed();
}

} // namespace keyloom
