#include "KeyloomUI/SymbolImage.h"

#include "KeyloomUI/SymbolImages.h"

#include <QPainter>
#include <QQuickWindow>

namespace keyloom {

SymbolImage::SymbolImage(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    // Hidden, it is not painted (see paint); it is once it shows.
    connect(this, &QQuickItem::visibleChanged, this, [this] { update(); });
}

void SymbolImage::setName(const QString &name)
{
    if (name == m_name)
        return;
    m_name = name;
    update();
    Q_EMIT nameChanged();
}

void SymbolImage::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
    Q_EMIT colorChanged();
}

void SymbolImage::paint(QPainter *painter)
{
    // The scene graph paints hidden items too (an empty slot's outline under a key, a drop ring).
    if (!isVisible())
        return;
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QSize size = boundingRect().size().toSize();
    const QImage image = SymbolImages::render(m_name, size, m_color, ratio);
    if (!image.isNull())
        painter->drawImage(QPointF(0, 0), image);
}

} // namespace keyloom
