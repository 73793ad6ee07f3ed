#pragma once

#include "KeyloomUI/GlassKeyFaceGeometry.h"
#include "KeyloomUI/TileAppearance.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QSizeF>
#include <QString>

#include <optional>

namespace keyloom {

// What the glass key shows. A null image and an empty symbol name stand for none.
struct GlassKeyFaceInputs {
    TileAppearance appearance;
    QString displayLabel;
    std::optional<qreal> tileFaceSize;
    QImage macIcon;
    QString iconSymbol;
    bool isRunning = false;
    bool isLaunching = false;
    bool didSucceed = false;
    bool isLive = true;
    QColor labelColor = Qt::white;
    QColor labelMutedColor = QColor::fromRgbF(1, 1, 1, 0.6f);
    bool showsLabel = true;
    bool showsRunningDot = false;
};

// Where the animated parts stand: 0 is at rest, 1 is fully pressed or fully shown; a spring may pass 1.
struct GlassKeyFaceMotion {
    qreal pressed = 0;
    qreal success = 0;
    int spinnerStep = 0; // of the launch spinner's twelve
};

namespace GlassKeyFacePainter {

// The key's natural size: the face, and under it the label row when shown; never under 44 x 44.
QSizeF implicitSize(const GlassKeyFaceInputs &inputs);
// The face's square in an item of `itemSize`: centred across, at the top.
QRectF faceRect(const GlassKeyFaceInputs &inputs, const QSizeF &itemSize);
// How far the shadows and glows reach past the item on every side.
qreal bleed(const GlassKeyFaceInputs &inputs);
// Draws the key into an item of `itemSize` whose top-left corner is at `itemOrigin` of the painter.
// `devicePixelRatio` is the painter's, for the blurred layers.
void paint(QPainter &painter, const QSizeF &canvasSize, qreal devicePixelRatio, const QPointF &itemOrigin,
           const QSizeF &itemSize, const GlassKeyFaceInputs &inputs, const GlassKeyFaceMotion &motion);

// A Gaussian-like blur of a premultiplied image (three box passes), `sigma` in the image's pixels.
QImage blurred(const QImage &image, qreal sigma);

} // namespace GlassKeyFacePainter
} // namespace keyloom
