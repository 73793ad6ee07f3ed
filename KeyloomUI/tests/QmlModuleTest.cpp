/*
 * Loads a scene with the QML module's types into a real window and checks what gets drawn: the
 * header's font, a tinted and an unknown symbol, and two kinds of glass over a two-coloured
 * backdrop. The fixture builds appearance, scene and window for each test; the helpers grab the
 * window and turn items into pixel areas of that image. Colours are compared with pixels from the
 * same grab where possible, so the glass is judged by how it changes its backdrop. The test then
 * switches to the dark appearance and grabs the same scene again.
 */
#include "KeyloomUI/DeckBrandPalette.h"
#include "KeyloomUI/DesktopAppearance.h"
#include "support/GuiTestApplication.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace keyloom;

namespace {

// A backdrop with glass on it, the typography samples and a few symbols; an unknown symbol in a corner.
const char *const scene = R"(
import QtQuick
import KeyloomUI

Rectangle {
    width: 600; height: 330
    color: "#3a6ea5"

    Rectangle { x: 300; y: 0; width: 300; height: 330; color: "#d9822b" }

    GlassPanel {
        objectName: "glass"
        x: 20; y: 20; width: 380; height: 290; radius: 16
    }
    GlassPanel {
        objectName: "clearGlass"
        x: 430; y: 40; width: 140; height: 100; radius: 22
        variant: GlassSurface.Clear
    }

    Column {
        x: 36; y: 32; spacing: 4
        Text { objectName: "header"; text: "Keyloom Agent"; font: DeckTypography.ui(DeckTypography.TextStyle.Headline, DeckTypography.Weight.Regular) }
        Text { text: "Space Grotesk body medium"; font: DeckTypography.ui(DeckTypography.TextStyle.Body, DeckTypography.Weight.Medium) }
        Text { text: "Caption semibold, 12.5 points — 13 pixels"; font: DeckTypography.uiSize(12.5, DeckTypography.Weight.Semibold) }
        Text { text: "BARLOW CONDENSED 28 SEMIBOLD"; font: DeckTypography.displaySize(28, DeckTypography.Weight.Semibold) }
        Text { text: "Barlow Condensed headline bold"; font: DeckTypography.display(DeckTypography.TextStyle.Headline, DeckTypography.Weight.Bold) }
        Text { text: "Caveat by hand, regular and"; font: DeckTypography.hand(DeckTypography.TextStyle.Title3, DeckTypography.Weight.Regular) }
        Text { text: "Caveat bold"; font: DeckTypography.hand(DeckTypography.TextStyle.Title3, DeckTypography.Weight.Bold) }
        Text { text: "Manual code 482913"; font: DeckTypography.mono(DeckTypography.TextStyle.Body, DeckTypography.Weight.Semibold) }
        Row {
            spacing: 10
            SymbolImage { objectName: "phone"; name: "iphone.gen3"; width: 24; height: 24; color: DeckBrandPalette.success }
            SymbolImage { name: "lock.fill"; width: 24; height: 24; color: DeckBrandPalette.danger }
            SymbolImage { name: "exclamationmark.shield"; width: 24; height: 24; color: DeckBrandPalette.warning }
            SymbolImage { name: "speaker.wave.3.fill"; width: 24; height: 24; color: DeckBrandPalette.accent }
            SymbolImage { name: "rectangle.grid.2x2"; width: 24; height: 24; color: "black" }
            SymbolImage { name: "arrow.triangle.turn.up.right.diamond.fill"; width: 24; height: 24; color: DeckBrandPalette.accentWithOpacity(0.5) }
            ContinuousRectangle { width: 44; height: 24; radius: 12; color: DeckBrandPalette.adaptiveAccent; borderColor: DeckBrandPalette.ink; borderWidth: 1.5 }
        }
    }
    SymbolImage { objectName: "unknown"; name: "no.such.symbol"; x: 480; y: 200; width: 24; height: 24; color: "red" }
}
)";

class QmlModuleTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The graphics API has to be chosen before the first Quick window is set up, and each
        // fixture holds a window as a member. The software renderer draws without a GPU.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        uitest::ensureGuiApplication();
    }

    void SetUp() override
    {
        // Comes before the scene is created, so its items start out with this appearance.
        DesktopAppearance::setShared(&appearance);
        QQmlComponent component(&engine);
        // The text comes from memory. The URL only gives it a name for error messages and a base
        // for relative paths; no such file has to exist.
        component.setData(scene, QUrl::fromLocalFile(QDir::temp().filePath(QStringLiteral("scene.qml"))));
        // Null both when creation fails and when the root isn't an item; the component's error
        // text goes into the failure message.
        root.reset(qobject_cast<QQuickItem *>(component.create()));
        ASSERT_TRUE(root) << component.errorString().toStdString();
        // This puts the scene into the window for drawing, but does not hand over ownership: root
        // still deletes it.
        root->setParentItem(window.contentItem());
        window.resize(int(root->width()), int(root->height()));
        window.show();
        // A window that isn't exposed yet may have nothing to grab.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    void TearDown() override
    {
        // Removes the scene while window, engine and shared appearance are all still there.
        root.reset();
        DesktopAppearance::setShared(nullptr);
    }

    QQuickItem *item(const char *name) const { return root->findChild<QQuickItem *>(QString::fromLatin1(name)); }

    QImage grab(const char *saveAs)
    {
        // One known pixel format, whatever the window delivers.
        QImage image = window.grabWindow().convertToFormat(QImage::Format_ARGB32);
        // Set KEYLOOM_UI_GRAB_DIR to look at what the test saw.
        if (const QString folder = qEnvironmentVariable("KEYLOOM_UI_GRAB_DIR"); !folder.isEmpty())
            image.save(QDir(folder).filePath(QString::fromLatin1(saveAs)));
        return image;
    }

    // An item's box in the image's pixels. Items are measured in points, so with a ratio of 2 an x
    // of 20 becomes 40; fractions are cut off.
    static QRect pixelsOf(const QQuickItem *item, const QImage &image)
    {
        const qreal ratio = image.devicePixelRatio();
        const QRectF box = item->mapRectToScene(item->boundingRect());
        return QRect(int(box.x() * ratio), int(box.y() * ratio), int(box.width() * ratio), int(box.height() * ratio));
    }

    // Counts the pixels whose red, green and blue each lie within the slack of the given colour; a
    // slack of 0 asks for an exact match.
    static int pixelsLike(const QImage &image, const QRect &area, const QColor &colour, int slack)
    {
        int count = 0;
        // QRect's bottom() and right() are the last row and column inside the area, so both loops
        // include them and a full match gives width times height.
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor p = image.pixelColor(x, y);
                if (std::abs(p.red() - colour.red()) <= slack && std::abs(p.green() - colour.green()) <= slack &&
                    std::abs(p.blue() - colour.blue()) <= slack)
                    ++count;
            }
        }
        return count;
    }

    static int lightness(const QImage &image, int x, int y) { return image.pixelColor(x, y).lightness(); }

    // Members are destroyed in reverse order: root first, then window, engine and appearance, so
    // the items never outlive what they depend on.
    DesktopAppearance appearance;
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> root;
};

TEST_F(QmlModuleTest, TheModulesTypesDraw)
{
    const QImage light = grab("keyloomui-light.png");
    // The glass begins at (20, 20), so this pixel is bare blue backdrop.
    const QColor backdrop = light.pixelColor(5, 5);

    // The fonts came through the singleton: the header is in Space Grotesk.
    EXPECT_EQ(item("header")->property("font").value<QFont>().family(), QStringLiteral("Space Grotesk"));

    // A tinted symbol on the glass; an unknown one leaves the backdrop as it is.
    const QRect phone = pixelsOf(item("phone"), light);
    // The symbol fills only part of its 24 by 24 box and its edges are blended, so a modest number
    // of pixels near the tint is enough.
    EXPECT_GE(pixelsLike(light, phone, DeckBrandPalette::success(), 3), 20);
    const QRect unknown = pixelsOf(item("unknown"), light);
    // The unknown symbol sits alone on the orange half. Its centre pixel gives the colour that
    // every other pixel of its box must match exactly, so a placeholder drawn over part of it
    // would fail.
    const QColor orange = light.pixelColor(unknown.center());
    EXPECT_EQ(pixelsLike(light, unknown, orange, 0), unknown.width() * unknown.height());

    // The glass veils the backdrop but not beyond its continuous corner: the bounding box's corner pixel
    // is still backdrop, one a little inside along the diagonal is glass.
    const QRect glass = pixelsOf(item("glass"), light);
    // With a radius of 16 the corner's curve cuts off the point (1, 1). The point (12, 12) is well
    // inside it, and still left of the column of texts, which starts 16 points in.
    EXPECT_EQ(light.pixelColor(glass.topLeft() + QPoint(1, 1)), backdrop);
    EXPECT_GT(lightness(light, glass.left() + 12, glass.top() + 12), backdrop.lightness() + 40);
    // Clear glass, on the orange, lightens it less than regular glass does.
    const QRect clear = pixelsOf(item("clearGlass"), light);
    // The clear panel lies wholly on the orange half, so orange is what it has to be measured
    // against.
    const int clearOnOrange = lightness(light, clear.center().x(), clear.center().y());
    EXPECT_GT(clearOnOrange, orange.lightness());
    // The regular glass ends at x = 400 and the orange starts at 300, so a point 10 in from its
    // right edge shows regular glass over the same orange.
    EXPECT_LT(clearOnOrange, lightness(light, glass.right() - 10, glass.center().y()));

    // In the dark appearance the same glass darkens what is behind it.
    appearance.setValues({DesktopAppearance::ColorScheme::PreferDark, false, false});
    // The existing item follows the change by itself; the scene isn't loaded again.
    EXPECT_TRUE(item("glass")->property("dark").toBool());
    const QImage dark = grab("keyloomui-dark.png");
    // The very point that was at least 40 lighter than the backdrop must now be darker than it,
    // and the backdrop's own colour is fixed in the scene.
    EXPECT_LT(lightness(dark, glass.left() + 12, glass.top() + 12), backdrop.lightness());
}

} // namespace
