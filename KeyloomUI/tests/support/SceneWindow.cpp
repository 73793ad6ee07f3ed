#include "SceneWindow.h"

#include "GuiTestApplication.h"

#include <QDir>
#include <QQmlComponent>
#include <QSGRendererInterface>
#include <QTest>

namespace keyloom::uitest {

void SceneWindow::prepare()
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    ensureGuiApplication();
}

QString SceneWindow::load(const char *qml, const QString &fileName)
{
    QQmlComponent component(&engine);
    component.setData(qml, QUrl::fromLocalFile(QDir::temp().filePath(fileName)));
    root.reset(qobject_cast<QQuickItem *>(component.create()));
    if (!root)
        return component.errorString().isEmpty() ? QStringLiteral("not an item") : component.errorString();
    root->setParentItem(window.contentItem());
    window.resize(int(root->width()), int(root->height()));
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return QStringLiteral("the window was never exposed");
    return {};
}

QImage SceneWindow::grab(const char *saveAs)
{
    QImage image = window.grabWindow().convertToFormat(QImage::Format_ARGB32);
    if (const QString folder = qEnvironmentVariable("KEYLOOM_UI_GRAB_DIR"); !folder.isEmpty())
        image.save(QDir(folder).filePath(QString::fromLatin1(saveAs)));
    return image;
}

} // namespace keyloom::uitest
