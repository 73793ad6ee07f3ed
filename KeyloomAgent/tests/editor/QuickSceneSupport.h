#pragma once

#include "KeyloomAgent/editor/DeckEditorController.h"
#include "KeyloomAgent/editor/EditorImageProvider.h"
#include "KeyloomAgent/tests/editor/EditorTestSupport.h"
#include "KeyloomAgent/tests/support/QuickItems.h"
#include "KeyloomAgent/tests/support/TestApplication.h"

#include "KeyloomUI/DesktopAppearance.h"
#include "KeyloomUI/GlassDeckTileView.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QSGRendererInterface>
#include <QTest>

#include <memory>

namespace keyloom::testing {

// Lets a view follow the state: bindings, delegates and images.
inline void settleScene()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(10);
    }
}

// The editor's background with the library column on its panel, `panelWidth` wide, as the editor window lays
// them out; `rest` is QML for more of the scene, its root `scene` having the `controller` the column shows.
inline QByteArray libraryScene(int width, int panelWidth, const char *rest)
{
    return QStringLiteral(R"(
import QtQuick
import KeyloomEditor

Item {
    id: scene
    required property var controller
    width: %1
    height: 760

    EditorBackground { anchors.fill: parent }
    LibraryPanelBackground { id: panel; x: 20; y: 20; width: %2; height: 720 }
    LibraryColumn {
        x: panel.x + 22
        y: panel.y + 22
        width: panel.width - 44
        height: panel.height - 44
        controller: scene.controller
    }
%3}
)")
        .arg(width)
        .arg(panelWidth)
        .arg(QString::fromUtf8(rest))
        .toUtf8();
}

// An editor scene drawn offscreen over a real editor controller. Installed applications Alpha, Beta and
// New (org.a, org.b, org.n), each with an icon, and 24 filler applications; every warning fails the test.
class EditorSceneTest : public EditorFilesTest {
protected:
    static void SetUpTestSuite()
    {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        ensureTestApplication();
        QQuickStyle::setStyle(QStringLiteral("Basic"));
    }

    EditorSceneTest()
    {
        const struct {
            const char *id;
            const char *name;
            QColor colour;
        } apps[] = {{"org.a", "Alpha", QColor(0x3a, 0x8f, 0xe8)},
                    {"org.b", "Beta", QColor(0xe8, 0x5a, 0x3a)},
                    {"org.n", "New", QColor(0x5a, 0xc8, 0x6e)}};
        for (const auto &app : apps) {
            QImage icon(64, 64, QImage::Format_ARGB32);
            icon.fill(app.colour);
            const QString iconPath = m_dir.filePath(QString::fromLatin1(app.id) + QStringLiteral(".png"));
            icon.save(iconPath);
            TemporaryXdgTree::writeFile(m_xdg.applicationsIn(m_xdg.dataHome()) + "/" + app.id + ".desktop",
                                        "[Desktop Entry]\nType=Application\nExec=true\nName=" + QByteArray(app.name) +
                                            "\nIcon=" + iconPath.toUtf8() + "\n");
        }
        QSet<QString> installed{"org.a", "org.b", "org.n"};
        for (const DeckTile &tile : appKeys(24))
            installed.insert(tile.bundleId);
        m_workspace.setInstalled(installed);
    }

    void SetUp() override
    {
        DesktopAppearance::setShared(&m_appearance);
        s_previousHandler = qInstallMessageHandler(noteWarnings);
        s_warnings = &m_warnings;
    }

    void TearDown() override
    {
        m_view.reset();
        GlassDeckTileView::waitForBackgroundFaces();
        m_editor.reset();
        DesktopAppearance::setShared(nullptr);
        s_warnings = nullptr;
        qInstallMessageHandler(s_previousHandler);
        EXPECT_EQ(m_warnings, QStringList());
    }

    void writeFile(const QString &name, const QByteArray &content)
    {
        QFile file(m_dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }

    // The decks file: a Streaming deck of these keys and an empty Gaming deck.
    void writeStreamingDeck(const QList<DeckTile> &tiles)
    {
        const QJsonArray decks{deckOf(tiles).toJson(), deckOf({}, DeckCategoryID::gaming).toJson()};
        QFile file(m_decksPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(QJsonObject{{"decks", decks}, {"version", 1}}).toJson(QJsonDocument::Compact));
    }

    // A new editor, and `scene` shown over it with the editor as its `controller`; the editor is not started.
    void showScene(const QByteArray &scene)
    {
        DeckEditorOptions options;
        options.shortcutsExecutable = m_tool;
        // The entries written here are found where they are, so the scan draws their icons.
        WorkspaceClient workspace = m_workspace.client();
        workspace.urlForApplication = [fake = workspace.urlForApplication,
                                       folder = m_xdg.applicationsIn(m_xdg.dataHome())](const QString &bundleId) {
            const QString entry = folder + u'/' + bundleId + QStringLiteral(".desktop");
            return QFile::exists(entry) ? std::optional<QString>(entry) : fake(bundleId);
        };
        m_editor = std::make_unique<DeckEditorController>(
            m_store, workspace, []() -> QCoro::Task<int> { co_return 0; }, options);

        m_view = std::make_unique<QQuickView>();
        m_view->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        EditorImageProvider::install(*m_view->engine());
        m_view->setInitialProperties({{QStringLiteral("controller"), QVariant::fromValue<QObject *>(m_editor.get())}});
        writeFile("Scene.qml", scene);
        m_view->setSource(QUrl::fromLocalFile(m_dir.filePath("Scene.qml")));
        ASSERT_EQ(m_view->status(), QQuickView::Ready) << m_view->errors().value(0).toString().toStdString();
        m_root = m_view->rootObject();
        m_view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_view.get()));
    }

    void settle() { settleScene(); }

    QQuickItem *item(const QString &name, QQuickItem *from = nullptr) const
    {
        return findItem(from ? from : m_root, name);
    }

    // Saves the view as <prefix>-<name>.png into the folder the environment variable `folderVariable` names.
    void grabTo(const char *folderVariable, const char *prefix, const QString &name)
    {
        settle();
        const QImage image = m_view->grabWindow();
        if (const QString folder = qEnvironmentVariable(folderVariable); !folder.isEmpty())
            image.save(QDir(folder).filePath(QStringLiteral("%1-%2.png").arg(QLatin1String(prefix), name)));
    }

    DesktopAppearance m_appearance;
    std::unique_ptr<DeckEditorController> m_editor;
    std::unique_ptr<QQuickView> m_view;
    QQuickItem *m_root = nullptr;
    QStringList m_warnings;

private:
    static void noteWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        // Qt's animation timer says so when the window's render loop stopped its driver first: nothing
        // of ours is wrong then.
        const bool driverQuirk = message == QLatin1String("QUnifiedTimer::stopAnimationDriver: driver is not running");
        if (s_warnings && type >= QtWarningMsg && !driverQuirk)
            s_warnings->append(message);
        if (s_previousHandler)
            s_previousHandler(type, context, message);
    }

    static inline QtMessageHandler s_previousHandler = nullptr;
    static inline QStringList *s_warnings = nullptr;
};

} // namespace keyloom::testing
