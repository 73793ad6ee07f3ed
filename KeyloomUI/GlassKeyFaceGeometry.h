#pragma once

#include "KeyloomUI/TileAppearance.h"

#include <QColor>
#include <QPainterPath>
#include <QRectF>

#include <optional>

namespace keyloom {

// The measures of the glass key face for one face side, in logical pixels. Where a measure differs while
// the key is pressed, both are given.
struct GlassKeyFaceGeometry {
    static constexpr qreal defaultSide = 72;
    static constexpr qreal minimumFrame = 44; // the whole key, face and label, is never smaller
    static constexpr qreal glowRingInset = 2;
    static constexpr qreal rimLineInset = 1.5;
    static constexpr qreal rimLineWidth = 1.25;
    static constexpr qreal pressedRimLineWidth = 2.0;
    static constexpr qreal labelRowSpacing = 4; // between the running dot and the label

    qreal faceSize = 0;     // F
    qreal cornerRadius = 0; // F x 0.224, for every rounded rectangle of the face
    qreal iconSize = 0;     // F x 0.46
    qreal rimBandWidth = 0;
    qreal rimEdgeInset = 0;
    qreal glowRingWidth = 0, pressedGlowRingWidth = 0;
    qreal glowRingBlur = 0, pressedGlowRingBlur = 0;
    qreal labelFontSize = 0;
    qreal runningDotSize = 0;
    qreal labelSpacing = 0; // between face and label, when the label is shown
    qreal faceShadowRadius = 0;
    qreal pressHighlightWidth = 0;
    qreal pressHighlightShadowRadius = 0;
    qreal imageIconSide = 0;         // an application icon's frame
    qreal imageIconCornerRadius = 0;
    qreal checkmarkSize = 0;

    // `side` absent: the default face of 72.
    static GlassKeyFaceGeometry forSize(std::optional<qreal> side);
    qreal stackSpacing(bool showsLabel) const { return showsLabel ? labelSpacing : 0; }
};

// The glow's strength: fuller for a live key, fullest when it also runs or is pressed.
qreal glassKeyGlowStrength(bool isLive, bool isRunning, bool isPressed);
// The key's accent: the gradient's first colour, or a system blue without one.
QColor glassKeyAccent(const TileAppearance &appearance);

// The ring-shaped band along which the glass of the key's rim lies.
struct GlassRimShape {
    qreal cornerRadius = 0;
    qreal bandWidth = 0;
    qreal edgeInset = 0;

    struct Outline {
        QRectF outer;
        qreal outerRadius = 0;
        QRectF inner;
        qreal innerRadius = 0;
    };
    Outline outline(const QRectF &rect) const;
    // Both outlines with continuous corners, for odd-even filling: the band between them.
    QPainterPath path(const QRectF &rect) const;
};

} // namespace keyloom
