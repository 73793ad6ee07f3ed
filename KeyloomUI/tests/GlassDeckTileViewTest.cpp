/*
 * Draws rows of keys from a QML scene and judges them by the pixels: gradient, rim, success,
 * label, icon and press. A test finds a key by its object name, changes it if needed, grabs the
 * window, and reads colours through helpers that turn key coordinates into scene coordinates.
 * Motion is reduced by default so that a changed state shows in the very next grab; the press test
 * turns motion back on to see the spring. The last test needs no scene and checks the sizes of a
 * view of its own.
 */
#include "KeyloomUI/DesktopAppearance.h"
#include "KeyloomUI/GlassDeckTileView.h"
#include "support/SceneWindow.h"

#include <QQmlContext>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace keyloom;

namespace {

// Keys of 82 in a row; their faces sit at the top of each cell.
const char *const keys = R"(
import QtQuick
import KeyloomUI

Rectangle {
    width: 760; height: 300
    color: "#202020"
    Row {
        x: 30; y: 30; spacing: 40
        GlassDeckTileView { objectName: "spotify"; tileFaceSize: 82; displayLabel: "Spotify"
            appearance: TileAppearance.forTile("app", "Spotify", "", "") }
        GlassDeckTileView { objectName: "twitch"; tileFaceSize: 82; displayLabel: "Twitch"
            appearance: TileAppearance.forTile("app", "twitch", "", "") }
        GlassDeckTileView { objectName: "plain"; tileFaceSize: 82; displayLabel: "Plain"
            appearance: TileAppearance.make("globe", []) }
        GlassDeckTileView { objectName: "blank"; tileFaceSize: 82; displayLabel: "Blank"
            appearance: TileAppearance.make("", ["#3fd973"]) }
        GlassDeckTileView { objectName: "done"; tileFaceSize: 82; displayLabel: "Done"
            appearance: TileAppearance.make("", ["#3fd973"]) }
        GlassDeckTileView { objectName: "live"; tileFaceSize: 82; displayLabel: "LIVE LABEL"
            isLive: true; labelColor: "#ff0000"; labelMutedColor: "#00ff00"
            appearance: TileAppearance.forTile("action", "Vol", "", "speaker.wave.3.fill") }
    }
    Row {
        x: 30; y: 150; spacing: 40
        GlassDeckTileView { objectName: "muted"; tileFaceSize: 82; displayLabel: "MUTED LABEL"
            isLive: false; labelColor: "#ff0000"; labelMutedColor: "#00ff00"
            appearance: TileAppearance.forTile("action", "Vol", "", "speaker.wave.3.fill") }
        GlassDeckTileView { objectName: "press"; tileFaceSize: 82; showsLabel: false
            appearance: TileAppearance.forTile("shortcut", "Clip", "", "") }
        GlassDeckTileView { objectName: "icon"; tileFaceSize: 82; showsLabel: false; iconSymbol: "globe"
            macIcon: testIcon
            appearance: TileAppearance.forTile("app", "Chrome", "", "") }
    }
}
)";

class GlassDeckTileViewTest : public testing::Test {
protected:
    // GoogleTest calls this before it constructs the first fixture, so the preparation is done
    // before any SceneWindow member exists.
    static void SetUpTestSuite() { uitest::SceneWindow::prepare(); }

    void SetUp() override
    {
        appearance.setValues({.reduceMotion = true});
        // Set before the scene loads, so the keys are created with this appearance in place. It
        // points to a member of the fixture and therefore has to be cleared in TearDown.
        DesktopAppearance::setShared(&appearance);
        // An image role of a model: a null image when there is none.
        scene.engine.rootContext()->setContextProperty(QStringLiteral("testIcon"), QImage());
        // The scene binds macIcon to testIcon, so that name must already be in the context when
        // the QML is created.
        const QString error = scene.load(keys, QStringLiteral("faces.qml"));
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    }

    void TearDown() override
    {
        // The keys go first, while the appearance they were created with is still set.
        scene.root.reset();
        DesktopAppearance::setShared(nullptr);
    }

    // ASSERT can't be used in a function that returns a value, so an unknown name is recorded as a
    // failure and null is still returned.
    GlassDeckTileView *key(const char *name) const
    {
        auto *view = scene.root->findChild<GlassDeckTileView *>(QString::fromLatin1(name));
        EXPECT_TRUE(view) << name;
        return view;
    }

    QImage grab(const char *saveAs) { return scene.grab(saveAs); }

    // The pixel at (x, y) of the key's face, in points from the face's top-left corner.
    static QColor facePixel(const QImage &image, const GlassDeckTileView *view, qreal x, qreal y)
    {
        // The face can be narrower than its key, so its place is asked of the painter. A face of
        // 30 in a key 44 wide starts at x = 7, for example.
        const QRectF face = GlassKeyFacePainter::faceRect(view->inputs(), view->size());
        // Scene points serve directly as pixel indices, which holds for a grab with one pixel per
        // point.
        const QPointF p = view->mapToScene(face.topLeft() + QPointF(x, y));
        return image.pixelColor(int(p.x()), int(p.y()));
    }

    // Counts the pixels in an area that pass the test. The area is in the key's own coordinates,
    // not the face's as in facePixel. Edges are cut to whole pixels, and the right and bottom ones
    // are left out.
    static int countIn(const QImage &image, const GlassDeckTileView *view, const QRectF &area,
                       const std::function<bool(const QColor &)> &test)
    {
        const QRectF box = view->mapRectToScene(area);
        int count = 0;
        for (int y = int(box.top()); y < int(box.bottom()); ++y)
            for (int x = int(box.left()); x < int(box.right()); ++x)
                count += test(image.pixelColor(x, y)) ? 1 : 0;
        return count;
    }

    // Each channel is compared by itself, so a tinted pixel fails even when its brightness is
    // right.
    static void expectGrey(const QColor &pixel, int level, int slack)
    {
        EXPECT_NEAR(pixel.red(), level, slack) << pixel.name().toStdString();
        EXPECT_NEAR(pixel.green(), level, slack) << pixel.name().toStdString();
        EXPECT_NEAR(pixel.blue(), level, slack) << pixel.name().toStdString();
    }

    static qreal hueDistance(const QColor &a, const QColor &b)
    {
        const qreal d = std::abs(a.hsvHueF() - b.hsvHueF()) * 360;
        // Hue is a circle: 350 and 10 degrees differ by 340 one way and 20 the other, and the
        // shorter way counts.
        return std::min(d, 360 - d);
    }

    // Declared before the scene so that it is destroyed after it.
    DesktopAppearance appearance;
    uitest::SceneWindow scene;
};

TEST_F(GlassDeckTileViewTest, TheBaseIsADarkVerticalGradient)
{
    const QImage image = grab("faces.png");
    const GlassDeckTileView *spotify = key("spotify");
    // White 0.11 at the top to 0.03 at the bottom, seen where neither rim nor icon reaches.
    expectGrey(facePixel(image, spotify, 41, 82 * 0.15), qRound(255 * (0.11 - 0.08 * 0.15)), 4);
    // The middle is taken near the left side because the icon covers the centre. Half way down the
    // white is 0.11 - 0.04 = 0.07, or 18 of 255; the samples above and below it should come to 25
    // and 11.
    expectGrey(facePixel(image, spotify, 82 * 0.16, 41), qRound(255 * 0.07), 4);
    expectGrey(facePixel(image, spotify, 41, 82 * 0.85), qRound(255 * (0.11 - 0.08 * 0.85)), 4);
}

TEST_F(GlassDeckTileViewTest, TheRimGlowsInTheAccentAndBlueWithoutAGradient)
{
    const QImage image = grab("rims.png");
    // The third key has an empty gradient, so its expected colour is the blue fallback.
    const std::pair<const char *, QColor> rows[] = {
        {"spotify", QColor::fromRgbF(0.25f, 0.85f, 0.45f)},
        {"twitch", QColor::fromRgbF(0.67f, 0.33f, 0.97f)},
        {"plain", QColor::fromRgbF(0.04f, 0.52f, 1.0f)},
    };
    for (const auto &[name, accent] : rows) {
        SCOPED_TRACE(name);
        const GlassDeckTileView *view = key(name);
        // Three points in from the top, right and bottom edges. For a face of 82 the rim band
        // starts 2.46 in and is 6.15 wide, so 3 falls inside it.
        for (const QPointF at : {QPointF(41, 3), QPointF(79, 41), QPointF(41, 79)}) {
            const QColor pixel = facePixel(image, view, at.x(), at.y());
            // The rim is mixed with the dark face, so only its hue is compared with the accent.
            // The saturation check beside it keeps a nearly grey pixel, whose hue means little,
            // from passing.
            EXPECT_LT(hueDistance(pixel, accent), 12) << pixel.name().toStdString();
            EXPECT_GT(pixel.hsvSaturationF(), 0.25) << pixel.name().toStdString();
        }
    }
}

TEST_F(GlassDeckTileViewTest, SuccessDarkensTheFaceAndShowsTheCheckmark)
{
    GlassDeckTileView *done = key("done");
    done->setDidSucceed(true);
    const QImage image = grab("success.png");
    // This key has the same appearance as the finished one and no symbol. Taken from the same
    // image, it stands for the state before success.
    const GlassDeckTileView *blank = key("blank");
    const QColor before = facePixel(image, blank, 82 * 0.16, 41);
    const QColor after = facePixel(image, done, 82 * 0.16, 41);
    // Success leaves 0.7 of the brightness: a base of 18 comes out as 13.
    expectGrey(after, qRound(before.red() * 0.7), 2);

    // The checkmark for a face of 82 is 33.948 wide, so the square around the face's centre leaves
    // about 24 points free on each side.
    const qreal side = GlassKeyFaceGeometry::forSize(82).checkmarkSize;
    const QRectF centre = GlassKeyFacePainter::faceRect(done->inputs(), done->size())
                              .adjusted(41 - side / 2, 41 - side / 2, side / 2 - 41, side / 2 - 41);
    auto whiteish = [](const QColor &c) { return c.red() > 200 && c.green() > 200 && c.blue() > 200; };
    EXPECT_GT(countIn(image, done, centre, whiteish), 60);
    // The same square on the unfinished key holds no white, so the pixels counted above can only
    // come from the success state.
    EXPECT_EQ(countIn(image, blank, centre, whiteish), 0);
}

TEST_F(GlassDeckTileViewTest, TheLabelTakesTheLiveOrTheMutedColour)
{
    const QImage image = grab("labels.png");
    // Glyph edges blend with the background, so only strongly coloured pixels count.
    auto red = [](const QColor &c) { return c.red() > 150 && c.green() < 80; };
    auto green = [](const QColor &c) { return c.green() > 150 && c.red() < 80; };
    // Both keys carry the same two label colours and differ in isLive, so the colour found shows
    // which of them was chosen.
    for (const auto &[name, live] : {std::pair{"live", true}, std::pair{"muted", false}}) {
        SCOPED_TRACE(name);
        const GlassDeckTileView *view = key(name);
        // Everything from 8 points below the face down to the key's lower edge; the 90 is the 82
        // of the face plus those 8.
        const QRectF label(0, 82 + 8, view->width(), view->height() - 90);
        EXPECT_GT(countIn(image, view, label, live ? red : green), 20);
        EXPECT_EQ(countIn(image, view, label, live ? green : red), 0);
    }
}

TEST_F(GlassDeckTileViewTest, AnApplicationIconWinsOverTheSymbol)
{
    // This key also names a symbol, so both kinds of icon are on offer.
    GlassDeckTileView *view = key("icon");
    QImage red(64, 64, QImage::Format_ARGB32);
    red.fill(QColor(220, 20, 20));
    // Bound in QML, as a slot model's image role is.
    scene.engine.rootContext()->setContextProperty(QStringLiteral("testIcon"), red);
    const QImage image = grab("icon.png");
    const QColor pixel = facePixel(image, view, 41, 41);
    EXPECT_GT(pixel.red(), 200);
    EXPECT_LT(pixel.green(), 40);
    // Framed 1.7 times the icon size: its edge lies about 32 points from the centre.
    EXPECT_GT(facePixel(image, view, 41 - 30, 41).red(), 200);
    // The icon size is 37.72, and 1.7 times that is 64.124, so the picture reaches 32.06 from the
    // centre. A point 30 to the left is still red, while one 35 to the left is past its edge.
    EXPECT_LT(facePixel(image, view, 41 - 35, 41).red(), 100);
}

TEST_F(GlassDeckTileViewTest, APressSpringsInUnlessMotionIsReduced)
{
    GlassDeckTileView *press = key("press");
    // The white press ring runs along the face's edge.
    auto ring = [&](const QImage &image) { return facePixel(image, press, 41, 1.5).lightness(); };
    EXPECT_LT(ring(grab("rest.png")), 120);

    // With reduced motion the ring is there in full in the first grab after the press, and gone in
    // the first one after the release.
    press->setIsPressed(true);
    EXPECT_GT(ring(grab("pressed-reduced.png")), 180);
    press->setIsPressed(false);
    EXPECT_LT(ring(grab("released-reduced.png")), 120);

    appearance.setValues({.reduceMotion = false});
    press->setIsPressed(true);
    // With motion on, the ring still has to be near its rest state right after the press; a jump
    // to the end would fail here.
    EXPECT_LT(ring(grab("pressed-start.png")), 120);
    int lightness = 0;
    // Waits for as long as the spring needs, with at most 40 pauses of 25 ms, one second in all
    // besides the grabs. If the ring never gets bright, the check after the loop fails.
    for (int i = 0; i < 40 && lightness <= 180; ++i) {
        QTest::qWait(25);
        lightness = ring(grab("pressed-end.png"));
    }
    EXPECT_GT(lightness, 180);
}

TEST_F(GlassDeckTileViewTest, TheKeysSizeIsTheFaceAndTheLabelRow)
{
    GlassDeckTileView view;
    view.setShowsLabel(false);
    struct Row {
        std::optional<qreal> side;
        QSizeF size;
    };
    // No side means a face of 72. A key never gets smaller than 44 each way, so a face of 30 still
    // asks for 44 by 44.
    for (const Row &row : {Row{std::nullopt, {72, 72}}, Row{100, {100, 100}}, Row{30, {44, 44}}}) {
        if (row.side)
            view.setTileFaceSize(*row.side);
        else
            view.resetTileFaceSize();
        EXPECT_EQ(QSizeF(view.implicitWidth(), view.implicitHeight()), row.size);
    }
    // The face side is still 30 from the last row above. It keeps that size in the larger key,
    // centred across at (44 - 30) / 2 = 7 and flush with the top.
    view.setSize(QSizeF(44, 44));
    EXPECT_EQ(GlassKeyFacePainter::faceRect(view.inputs(), view.size()), QRectF(7, 0, 30, 30));

    view.setShowsLabel(true);
    view.setTileFaceSize(100);
    const qreal withLabel = view.implicitHeight();
    // The height is face, gap and label row: 100, 10, and a text line of between 10 and 30 points,
    // depending on the font.
    EXPECT_GT(withLabel, 100 + 10 + 10);
    EXPECT_LT(withLabel, 100 + 10 + 30);
    view.setTileFaceSize(72);
    // A face of 72 has a gap of 8. Once face and gap are taken off, the two label rows differ only
    // by their font sizes, 11 against 14 points, hence the slack of 4.
    EXPECT_NEAR(view.implicitHeight() - 72 - 8, withLabel - 100 - 10, 4);
}

} // namespace
