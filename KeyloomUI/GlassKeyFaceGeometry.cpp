/*
 * Turns a face side into a key's measures, and its state and appearance into a glow strength, an
 * accent and a rim outline. Lengths follow the side, except for a few that step at a threshold or
 * are held within limits.
 */
#include "KeyloomUI/GlassKeyFaceGeometry.h"

#include "KeyloomUI/ContinuousCorners.h"

#include <algorithm>

namespace keyloom {

GlassKeyFaceGeometry GlassKeyFaceGeometry::forSize(std::optional<qreal> side)
{
    GlassKeyFaceGeometry g;
    const qreal f = side.value_or(defaultSide);
    // A side of exactly 80 still takes the smaller values.
    const bool large = f > 80;
    g.faceSize = f;
    g.cornerRadius = f * 0.224;
    g.iconSize = f * 0.46;
    g.rimBandWidth = f * 0.075;
    g.rimEdgeInset = f * 0.03;
    g.glowRingWidth = f * 0.035;
    g.pressedGlowRingWidth = f * 0.05;
    g.glowRingBlur = f * 0.025;
    g.pressedGlowRingBlur = f * 0.04;
    // A side of 72 gives 10.08, raised to 11.
    g.labelFontSize = std::min(std::max(f * 0.14, 11.0), 15.0);
    g.runningDotSize = large ? 6 : 5;
    g.labelSpacing = large ? 10 : 8;
    g.faceShadowRadius = large ? 10 : 8;
    g.pressHighlightWidth = std::max(f * 0.04, 2.5);
    g.pressHighlightShadowRadius = f * 0.08;
    g.imageIconSide = g.iconSize * 1.7;
    g.imageIconCornerRadius = g.iconSize * 0.38;
    g.checkmarkSize = g.iconSize * 0.9;
    return g;
}

qreal glassKeyGlowStrength(bool isLive, bool isRunning, bool isPressed)
{
    if (!isLive)
        return 0.35;
    const qreal strength = isRunning ? 1.0 : 0.7;
    // A live key at rest has 0.7; pressing would make 1.05, so it is capped at 1.
    return isPressed ? std::min(strength + 0.35, 1.0) : strength;
}

QColor glassKeyAccent(const TileAppearance &appearance)
{
    if (appearance.gradient().isEmpty())
        return QColor::fromRgbF(0.04f, 0.52f, 1.0f, 1.0f);
    return appearance.gradient().first();
}

GlassRimShape::Outline GlassRimShape::outline(const QRectF &rect) const
{
    Outline o;
    o.outer = rect.adjusted(edgeInset, edgeInset, -edgeInset, -edgeInset);
    o.outerRadius = std::max(cornerRadius - edgeInset, 4.0);
    o.inner = o.outer.adjusted(bandWidth, bandWidth, -bandWidth, -bandWidth);
    // With side 72, 16.128 less 2.16 gives 13.968 outside, and less 5.4 gives 8.568 inside.
    o.innerRadius = std::max(o.outerRadius - bandWidth, 4.0);
    return o;
}

QPainterPath GlassRimShape::path(const QRectF &rect) const
{
    const Outline o = outline(rect);
    QPainterPath path = continuousRoundedRect(o.outer, o.outerRadius);
    path.addPath(continuousRoundedRect(o.inner, o.innerRadius));
    // The inner area lies within both outlines, so the even count leaves it unfilled.
    path.setFillRule(Qt::OddEvenFill);
    return path;
}

} // namespace keyloom
