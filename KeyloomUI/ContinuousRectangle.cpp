#include "KeyloomUI/ContinuousRectangle.h"

#include "KeyloomUI/ContinuousCorners.h"

#include <QPainter>

namespace keyloom {

ContinuousRectangle::ContinuousRectangle(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    // Hidden, it is not painted (see paint); it is once it shows.
    connect(this, &QQuickItem::visibleChanged, this, [this] { update(); });
}

template <typename T>
void ContinuousRectangle::assign(T &field, const T &value)
{
    if (field == value)
        return;
    field = value;
    update();
    Q_EMIT appearanceChanged();
}

void ContinuousRectangle::setColor(const QColor &color) { assign(m_color, color); }
void ContinuousRectangle::setRadius(qreal radius) { assign(m_radius, radius); }
void ContinuousRectangle::setBorderColor(const QColor &color) { assign(m_borderColor, color); }
void ContinuousRectangle::setBorderWidth(qreal width) { assign(m_borderWidth, width); }

void ContinuousRectangle::paint(QPainter *painter)
{
    // The scene graph paints hidden items too (an empty slot's outline under a key, a drop ring).
    if (!isVisible())
        return;
    const QRectF bounds = boundingRect();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(continuousRoundedRect(bounds, m_radius), m_color);
    if (m_borderWidth <= 0 || m_borderColor.alpha() == 0)
        return;
    // A stroke border: the pen's centre line runs half a width inside the edge.
    const qreal inset = m_borderWidth / 2.0;
    painter->setPen(QPen(m_borderColor, m_borderWidth));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(continuousRoundedRect(bounds.adjusted(inset, inset, -inset, -inset), m_radius - inset));
}

} // namespace keyloom
