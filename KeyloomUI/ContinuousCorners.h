#pragma once

#include <QPainterPath>
#include <QRectF>

namespace keyloom {

// A rounded rectangle with smooth ("continuous") corners: each corner eases from the straight edge into
// a circular arc instead of meeting it abruptly, as a squircle does. A radius of half the shorter side
// or more gives a capsule. Where the rectangle is too small for the full easing, the easing shrinks
// before the radius does, so the shape changes smoothly with its size.
QPainterPath continuousRoundedRect(const QRectF &rect, qreal radius);

} // namespace keyloom
