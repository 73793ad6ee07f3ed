#include "KeyloomUI/ContinuousCorners.h"

#include <QPolygonF>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace keyloom;

namespace {

double area(const QPainterPath &path)
{
    const QPolygonF polygon = path.toFillPolygon();
    double twice = 0;
    for (qsizetype i = 0; i < polygon.size(); ++i) {
        const QPointF a = polygon[i];
        const QPointF b = polygon[(i + 1) % polygon.size()];
        twice += a.x() * b.y() - b.x() * a.y();
    }
    return std::abs(twice) / 2;
}

void expectRect(const QRectF &actual, const QRectF &expected)
{
    EXPECT_NEAR(actual.left(), expected.left(), 1e-6);
    EXPECT_NEAR(actual.top(), expected.top(), 1e-6);
    EXPECT_NEAR(actual.right(), expected.right(), 1e-6);
    EXPECT_NEAR(actual.bottom(), expected.bottom(), 1e-6);
}

TEST(ContinuousCorners, TheShapeFillsItsRectangleUpToTheCorners)
{
    const QRectF rect(10, 20, 300, 120);
    for (qreal radius : {0.0, 4.0, 16.0, 37.5, 59.0, 60.0, 500.0}) {
        SCOPED_TRACE(radius);
        const QPainterPath path = continuousRoundedRect(rect, radius);
        // The easing curves never bulge beyond the edges.
        expectRect(path.controlPointRect(), rect);
        EXPECT_TRUE(path.contains(rect.center()));
        // Each edge's middle is on the shape; each corner point is cut off unless the radius is 0.
        for (const QPointF &mid : {QPointF(rect.center().x(), rect.top() + 0.5), QPointF(rect.center().x(), rect.bottom() - 0.5),
                                   QPointF(rect.left() + 0.5, rect.center().y()), QPointF(rect.right() - 0.5, rect.center().y())})
            EXPECT_TRUE(path.contains(mid));
        for (const QPointF &corner : {rect.topLeft(), rect.topRight(), rect.bottomLeft(), rect.bottomRight()}) {
            const QPointF inward = corner + QPointF(corner.x() < rect.center().x() ? 0.5 : -0.5,
                                                    corner.y() < rect.center().y() ? 0.5 : -0.5);
            EXPECT_EQ(path.contains(inward), radius == 0);
        }
    }
}

TEST(ContinuousCorners, TheEasingCutsDeeperThanACircularCornerOfTheSameRadius)
{
    // A smooth corner starts curving earlier along the edge, so it takes away more than a circular
    // corner of the same radius, but less than a circular corner as long as its easing (1.6 times).
    const QRectF rect(0, 0, 200, 200);
    QPainterPath circular;
    circular.addRoundedRect(rect, 20, 20);
    QPainterPath wider;
    wider.addRoundedRect(rect, 32, 32);
    const double smooth = area(continuousRoundedRect(rect, 20));
    EXPECT_LT(smooth, area(circular));
    EXPECT_GT(smooth, area(wider));
}

TEST(ContinuousCorners, ARadiusOfHalfTheShortSideGivesACapsule)
{
    const QRectF rect(0, 0, 100, 40);
    // Compared flattened with flattened: a stadium of circular ends.
    QPainterPath stadiumPath;
    stadiumPath.addRoundedRect(rect, 20, 20);
    const double stadium = area(stadiumPath);
    EXPECT_NEAR(stadium, std::numbers::pi * 20 * 20 + 60 * 40, 10);
    EXPECT_NEAR(area(continuousRoundedRect(rect, 20)), stadium, stadium * 0.0005);
    EXPECT_NEAR(area(continuousRoundedRect(rect, 1000)), stadium, stadium * 0.0005);
}

TEST(ContinuousCorners, TheShapeChangesSmoothlyWithTheRadius)
{
    const QRectF rect(0, 0, 120, 80);
    double previous = area(continuousRoundedRect(rect, 0.5));
    for (qreal radius = 1.0; radius <= 40.0; radius += 0.5) {
        const double now = area(continuousRoundedRect(rect, radius));
        EXPECT_LT(now, previous) << radius;
        EXPECT_LT(previous - now, 40) << radius;
        previous = now;
    }
}

TEST(ContinuousCorners, AnEmptyRectangleGivesNoShape)
{
    EXPECT_TRUE(continuousRoundedRect(QRectF(5, 5, 0, 10), 4).isEmpty());
}

} // namespace
