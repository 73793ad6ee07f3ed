#include "KeyloomUI/ContinuousCorners.h"

#include <QtMath>

#include <algorithm>
#include <cmath>

namespace keyloom {

namespace {
// How far the easing reaches beyond the radius along each edge, as a share of the radius.
constexpr qreal smoothing = 0.6;

// One corner's measures, for the top-right corner drawn from the top edge down to the right edge.
struct Corner {
    qreal a, b, c, d; // the easing curves' offsets
    qreal p;          // length of the edge the corner takes
    qreal arc;        // how far the circular part reaches along each edge
    qreal arcDegrees; // its angle
    qreal radius;
};

Corner cornerFor(qreal radius, qreal budget)
{
    const qreal eased = std::clamp(budget / radius - 1.0, 0.0, smoothing);
    const qreal p = std::min((1.0 + eased) * radius, budget);
    const qreal arcDegrees = 90.0 * (1.0 - eased);
    const qreal arc = std::sin(qDegreesToRadians(arcDegrees / 2.0)) * radius * std::sqrt(2.0);
    const qreal alpha = (90.0 - arcDegrees) / 2.0;
    const qreal p3ToP4 = radius * std::tan(qDegreesToRadians(alpha / 2.0));
    const qreal beta = 45.0 * eased;
    const qreal c = p3ToP4 * std::cos(qDegreesToRadians(beta));
    const qreal d = c * std::tan(qDegreesToRadians(beta));
    const qreal b = (p - arc - c - d) / 3.0;
    return {2.0 * b, b, c, d, p, arc, arcDegrees, radius};
}

// Maps the corner's own frame (x along the incoming edge, y towards the rectangle's inside) onto one
// corner of the rectangle.
struct Frame {
    QPointF origin; // the rectangle's corner point
    QPointF along;  // unit vector of the incoming edge's direction
    QPointF inward; // unit vector pointing into the rectangle across that edge
    QPointF map(qreal x, qreal y) const { return origin + along * x + inward * y; }
};

void addCorner(QPainterPath &path, const Frame &f, const Corner &k)
{
    // The easing into the arc.
    path.cubicTo(f.map(-k.p + k.a, 0), f.map(-k.p + k.a + k.b, 0), f.map(-k.p + k.a + k.b + k.c, k.d));
    // The circular part, symmetric about the corner's diagonal, as one cubic.
    const QPointF centre = f.map(-k.radius, k.radius);
    const qreal half = qDegreesToRadians(k.arcDegrees / 2.0);
    const qreal handle = 4.0 / 3.0 * std::tan(qDegreesToRadians(k.arcDegrees) / 4.0) * k.radius;
    auto onCircle = [&](qreal angle) { // angle from the diagonal, towards the incoming edge when positive
        const qreal toEdge = qDegreesToRadians(45.0) + angle;
        return centre + f.along * (k.radius * std::cos(toEdge)) - f.inward * (k.radius * std::sin(toEdge));
    };
    auto tangent = [&](qreal angle) { // direction of travel at that point
        const qreal toEdge = qDegreesToRadians(45.0) + angle;
        return f.along * std::sin(toEdge) + f.inward * std::cos(toEdge);
    };
    const QPointF start = onCircle(half);
    const QPointF end = onCircle(-half);
    path.cubicTo(start + tangent(half) * handle, end - tangent(-half) * handle, end);
    // The easing out of the arc onto the next edge (along the frame's inward direction).
    path.cubicTo(f.map(0, k.p - k.a - k.b), f.map(0, k.p - k.a), f.map(0, k.p));
}
} // namespace

QPainterPath continuousRoundedRect(const QRectF &rect, qreal radius)
{
    QPainterPath path;
    const QRectF r = rect.normalized();
    if (r.isEmpty())
        return path;
    const qreal budget = std::min(r.width(), r.height()) / 2.0;
    radius = std::min(radius, budget);
    if (!(radius > 0)) {
        path.addRect(r);
        return path;
    }
    const Corner k = cornerFor(radius, budget);
    const Frame topRight{r.topRight(), {1, 0}, {0, 1}};
    const Frame bottomRight{r.bottomRight(), {0, 1}, {-1, 0}};
    const Frame bottomLeft{r.bottomLeft(), {-1, 0}, {0, -1}};
    const Frame topLeft{r.topLeft(), {0, -1}, {1, 0}};
    path.moveTo(topLeft.map(0, k.p));
    for (const Frame &f : {topRight, bottomRight, bottomLeft, topLeft}) {
        path.lineTo(f.map(-k.p, 0));
        addCorner(path, f, k);
    }
    path.closeSubpath();
    return path;
}

} // namespace keyloom
