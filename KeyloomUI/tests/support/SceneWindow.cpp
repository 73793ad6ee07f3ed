/*
 * Loads QML text into a window and grabs its pixels. Call prepare first, then load, then grab;
 * grab draws twice, because the first drawing sets off work that finishes in the background.
 */
#include "SceneWindow.h"

#include "GuiTestApplication.h"

#include "KeyloomUI/GlassDeckTileView.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>
#include <QQmlComponent>
#include <QSGRendererInterface>
#include <QTest>

namespace keyloom::uitest {

void SceneWindow::prepare()
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    ensureGuiApplication();
}

SceneWindow::~SceneWindow()
{
    // The scene goes before the wait, so its keys cannot ask for more faces meanwhile.
    root.reset();
    GlassDeckTileView::waitForBackgroundFaces();
}

QString SceneWindow::load(const char *qml, const QString &fileName)
{
    QQmlComponent component(&engine);
    // The file need not exist: its URL is the base for relative paths and appears in errors.
    component.setData(qml, QUrl::fromLocalFile(QDir::temp().filePath(fileName)));
    root.reset(qobject_cast<QQuickItem *>(component.create()));
    if (!root)
        return component.errorString().isEmpty() ? QStringLiteral("not an item") : component.errorString();
    // An item is drawn only once it has a visual parent in the window.
    root->setParentItem(window.contentItem());
    window.resize(int(root->width()), int(root->height()));
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return QStringLiteral("the window was never exposed");
    return {};
}

QImage SceneWindow::grab(const char *saveAs)
{
    // Keys draw their new faces in the background: the picture is taken once they are in.
    window.grabWindow();
    // Bounded at 500 rounds, so a stuck face cannot hang the test.
    for (int i = 0; i < 500 && GlassDeckTileView::facesInProgress() > 0; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    QCoreApplication::processEvents();
    QImage image = window.grabWindow().convertToFormat(QImage::Format_ARGB32);
    if (const QString folder = qEnvironmentVariable("KEYLOOM_UI_GRAB_DIR"); !folder.isEmpty())
        image.save(QDir(folder).filePath(QString::fromLatin1(saveAs)));
    return image;
}

} // namespace keyloom::uitest
