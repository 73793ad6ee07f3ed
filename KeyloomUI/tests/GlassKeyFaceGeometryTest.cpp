/*
 * Checks the plain numbers behind a key's look, without a window or any drawing: the measures
 * derived from the face side, the glow strength, the accent colour and the rim's two outlines.
 * Each table row holds an input and its expected results, and a trace names the row when a check
 * fails. The expected numbers are written out, so a changed factor or limit in the geometry shows
 * up here as a mismatch.
 */
#include "KeyloomUI/GlassKeyFaceGeometry.h"

#include <gtest/gtest.h>

#include <optional>

using namespace keyloom;

namespace {

// Most measures grow in proportion to the face, some are held within limits, and a few step
// between two values.
TEST(GlassKeyFaceGeometryTest, MeasuresFollowTheFaceSide)
{
    struct Row {
        std::optional<qreal> side;
        qreal face, radius, icon, band, inset, label, dot, spacing, shadow, glowWidth, pressedGlowWidth, glowBlur,
            pressedGlowBlur, highlightWidth, highlightShadow, imageSide, imageRadius, checkmark;
    };
    // For 72 the radius is 0.224 × 72 = 16.128 and the icon 0.46 × 72 = 33.12; the image side is
    // then 1.7 × 33.12 = 56.304 and the checkmark 0.9 × 33.12 = 29.808. The label is 0.14 of the
    // side, 11.48 for 82, but stops at 15 for a face of 120, where the product would be 16.8. Dot,
    // spacing and shadow go from 5, 8 and 8 to 6, 10 and 10 between the sides 72 and 82.
    const Row rows[] = {
        {std::nullopt, 72, 16.128, 33.12, 5.4, 2.16, 11, 5, 8, 8, 2.52, 3.6, 1.8, 2.88, 2.88, 5.76, 56.304, 12.5856, 29.808},
        {72, 72, 16.128, 33.12, 5.4, 2.16, 11, 5, 8, 8, 2.52, 3.6, 1.8, 2.88, 2.88, 5.76, 56.304, 12.5856, 29.808},
        {82, 82, 18.368, 37.72, 6.15, 2.46, 11.48, 6, 10, 10, 2.87, 4.1, 2.05, 3.28, 3.28, 6.56, 64.124, 14.3336, 33.948},
        {100, 100, 22.4, 46, 7.5, 3, 14, 6, 10, 10, 3.5, 5, 2.5, 4, 4, 8, 78.2, 17.48, 41.4},
        {120, 120, 26.88, 55.2, 9, 3.6, 15, 6, 10, 10, 4.2, 6, 3, 4.8, 4.8, 9.6, 93.84, 20.976, 49.68},
        // Small faces: the label keeps 11 points and the press ring 2.5 wide.
        {50, 50, 11.2, 23, 3.75, 1.5, 11, 5, 8, 8, 1.75, 2.5, 1.25, 2, 2.5, 4, 39.1, 8.74, 20.7},
    };
    for (const Row &row : rows) {
        // An absent side has no number to print, so it gets a word; its row must equal the one for
        // 72.
        SCOPED_TRACE(row.side ? std::to_string(*row.side) : "absent");
        const auto g = GlassKeyFaceGeometry::forSize(row.side);
        EXPECT_DOUBLE_EQ(g.faceSize, row.face);
        // Products of fractions can be off in the last binary digits, so they get a small
        // tolerance, while the face side passes through unchanged.
        EXPECT_NEAR(g.cornerRadius, row.radius, 1e-9);
        EXPECT_NEAR(g.iconSize, row.icon, 1e-9);
        EXPECT_NEAR(g.rimBandWidth, row.band, 1e-9);
        EXPECT_NEAR(g.rimEdgeInset, row.inset, 1e-9);
        EXPECT_NEAR(g.labelFontSize, row.label, 1e-9);
        EXPECT_DOUBLE_EQ(g.runningDotSize, row.dot);
        EXPECT_DOUBLE_EQ(g.stackSpacing(true), row.spacing);
        // Passing false leaves no gap at all, whatever the face size.
        EXPECT_DOUBLE_EQ(g.stackSpacing(false), 0);
        EXPECT_DOUBLE_EQ(g.faceShadowRadius, row.shadow);
        EXPECT_NEAR(g.glowRingWidth, row.glowWidth, 1e-9);
        EXPECT_NEAR(g.pressedGlowRingWidth, row.pressedGlowWidth, 1e-9);
        EXPECT_NEAR(g.glowRingBlur, row.glowBlur, 1e-9);
        EXPECT_NEAR(g.pressedGlowRingBlur, row.pressedGlowBlur, 1e-9);
        EXPECT_NEAR(g.pressHighlightWidth, row.highlightWidth, 1e-9);
        EXPECT_NEAR(g.pressHighlightShadowRadius, row.highlightShadow, 1e-9);
        EXPECT_NEAR(g.imageIconSide, row.imageSide, 1e-9);
        EXPECT_NEAR(g.imageIconCornerRadius, row.imageRadius, 1e-9);
        EXPECT_NEAR(g.checkmarkSize, row.checkmark, 1e-9);
    }
}

// All eight combinations of the three flags.
TEST(GlassKeyFaceGeometryTest, GlowStrengthByState)
{
    struct Row {
        bool live, running, pressed;
        qreal strength;
    };
    // A key that isn't live stays at 0.35 whatever the other flags say. A live one rests at 0.7,
    // and running or pressed lifts it to 1.0; both together add nothing more.
    const Row rows[] = {
        {false, false, false, 0.35}, {false, true, false, 0.35}, {false, false, true, 0.35}, {false, true, true, 0.35},
        {true, false, false, 0.7},   {true, true, false, 1.0},   {true, false, true, 1.0},   {true, true, true, 1.0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.live << row.running << row.pressed);
        EXPECT_DOUBLE_EQ(glassKeyGlowStrength(row.live, row.running, row.pressed), row.strength);
    }
}

TEST(GlassKeyFaceGeometryTest, TheAccentIsTheTopColourOrBlue)
{
    const QColor green = QColor::fromRgbF(0.25f, 0.85f, 0.45f);
    // The first colour of the gradient counts, and the black after it is ignored.
    EXPECT_EQ(glassKeyAccent(TileAppearance(QStringLiteral("x"), {green, Qt::black})), green);
    // An empty gradient falls back to blue instead of reading a first colour that isn't there.
    EXPECT_EQ(glassKeyAccent(TileAppearance(QStringLiteral("x"), {})), QColor::fromRgbF(0.04f, 0.52f, 1.0f));
}

TEST(GlassKeyFaceGeometryTest, TheRimIsABandBetweenTwoOutlines)
{
    struct Row {
        const char *name;
        // The three numbers are corner radius, band width and edge inset, in that order.
        GlassRimShape shape;
        QRectF rect, outer;
        qreal outerRadius;
        QRectF inner;
        qreal innerRadius;
    };
    // The outer outline is the rectangle pulled in by the inset: 72 - 2 × 2.16 = 67.68, with
    // radius 16.128 - 2.16 = 13.968. The inner one goes in by the band as well: 67.68 - 2 × 5.4 =
    // 56.88, radius 8.568. Neither radius drops below 4: in the last row 11 - 10 = 1 becomes 4.
    const Row rows[] = {
        {"face of 72", {16.128, 5.4, 2.16}, {0, 0, 72, 72}, {2.16, 2.16, 67.68, 67.68}, 13.968, {7.56, 7.56, 56.88, 56.88}, 8.568},
        {"radius floored at 4 on both outlines", {5, 2, 2}, {10, 10, 20, 20}, {12, 12, 16, 16}, 4, {14, 14, 12, 12}, 4},
        {"only the inner one floored", {12, 10, 1}, {0, 0, 40, 40}, {1, 1, 38, 38}, 11, {11, 11, 18, 18}, 4},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const auto o = row.shape.outline(row.rect);
        EXPECT_NEAR(o.outer.x(), row.outer.x(), 1e-9);
        EXPECT_NEAR(o.outer.width(), row.outer.width(), 1e-9);
        EXPECT_NEAR(o.outerRadius, row.outerRadius, 1e-9);
        EXPECT_NEAR(o.inner.x(), row.inner.x(), 1e-9);
        EXPECT_NEAR(o.inner.width(), row.inner.width(), 1e-9);
        EXPECT_NEAR(o.innerRadius, row.innerRadius, 1e-9);
    }
    // Filled odd-even, the path covers the band and leaves the middle and the margin open.
    const QPainterPath path = GlassRimShape{16.128, 5.4, 2.16}.path(QRectF(0, 0, 72, 72));
    // At the top the band runs from 2.16 to 7.56, so y = 4 is covered, y = 1 lies in the margin
    // and y = 9 is already in the open middle. On the right it runs from 64.44 to 69.84, which
    // covers x = 69.
    EXPECT_TRUE(path.contains(QPointF(36, 4)));
    EXPECT_TRUE(path.contains(QPointF(69, 36)));
    EXPECT_FALSE(path.contains(QPointF(36, 36)));
    EXPECT_FALSE(path.contains(QPointF(36, 1)));
    EXPECT_FALSE(path.contains(QPointF(36, 9)));
}

} // namespace
