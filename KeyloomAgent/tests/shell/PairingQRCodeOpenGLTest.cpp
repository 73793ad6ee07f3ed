// The pairing QR code in a window drawn with OpenGL, as on most desktops: the X server of the test
// services, through Mesa. The offscreen platform draws only in software, where texture sampling never
// blurs, so this is the one place a smoothed texture would show.
#include "KeyloomAgent/tests/shell/QRCodeReading.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QSGRendererInterface>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(KeyloomShellPlugin)

using namespace keyloom::testing;

TEST(PairingQRCodeOpenGLTest, InAnOpenGLWindowTheCodeStaysSharpAndReadable)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X server";
    qputenv("QT_QPA_PLATFORM", "xcb");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    static int argc = 1;
    static char name[] = "PairingQRCodeOpenGLTest";
    static char *argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);

    const QString text = pairingText(kLongName);
    struct Row {
        const char *name;
        QPointF moveAfterFirstFrame;
    };
    const Row rows[] = {
        {"placed between pixels", {}},
        {"then its parent moved onto whole pixels", {-0.5, -0.5}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QImage grab = grabInWindow(text, row.moveAfterFirstFrame);
        ASSERT_FALSE(grab.isNull());
        const QRect frame = codeFrameIn(grab);
        EXPECT_EQ(coloursIn(grab, frame), blackAndWhite);
        EXPECT_TRUE(modulesAre(moduleSize(text, qRound(156 * grab.width() / 241.0)), grab, frame));
        EXPECT_EQ(decode(grab), QStringList{text});
    }
}
