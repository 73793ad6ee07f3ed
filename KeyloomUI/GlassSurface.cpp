#include "KeyloomUI/GlassSurface.h"

#include "KeyloomUI/ContinuousCorners.h"

#include <QLinearGradient>
#include <QPainter>

namespace keyloom {

namespace {
QColor white(qreal alpha)
{
    return QColor::fromRgbF(1, 1, 1, float(alpha));
}

struct GlassLook {
    QColor tint;
    qreal sheen;    // white at the top, fading out by the middle
    qreal edgeTop;  // the edge's white at the top and at the bottom
    qreal edgeBottom;
};

GlassLook lookFor(GlassSurface::Variant variant, bool dark, bool increasedContrast)
{
    const bool clear = variant == GlassSurface::Variant::Clear;
    if (increasedContrast) {
        const QColor tint = dark ? QColor::fromRgbF(0.08f, 0.08f, 0.09f, 0.96f) : QColor::fromRgbF(1, 1, 1, 0.96f);
        return {tint, 0.0, dark ? 0.7 : 0.0, dark ? 0.7 : 0.0};
    }
    if (dark) {
        const QColor tint = QColor::fromRgbF(0.1f, 0.1f, 0.11f, clear ? 0.2f : 0.72f);
        return {tint, clear ? 0.06 : 0.08, 0.32, 0.08};
    }
    const QColor tint = QColor::fromRgbF(0.97f, 0.97f, 0.98f, clear ? 0.18f : 0.74f);
    return {tint, clear ? 0.25 : 0.35, 0.85, 0.3};
}
} // namespace

GlassSurface::GlassSurface(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    // Hidden, it is not painted (see paint); it is once it shows.
    connect(this, &QQuickItem::visibleChanged, this, [this] { update(); });
}

template <typename T>
void GlassSurface::assign(T &field, const T &value)
{
    if (field == value)
        return;
    field = value;
    update();
    Q_EMIT lookChanged();
}

void GlassSurface::setRadius(qreal radius) { assign(m_radius, radius); }
void GlassSurface::setVariant(Variant variant) { assign(m_variant, variant); }
void GlassSurface::setDark(bool dark) { assign(m_dark, dark); }
void GlassSurface::setIncreasedContrast(bool on) { assign(m_increasedContrast, on); }

void paintGlass(QPainter *painter, const QRectF &bounds, qreal radius, GlassSurface::Variant variant, bool dark,
                bool increasedContrast)
{
    if (bounds.isEmpty())
        return;
    const GlassLook look = lookFor(variant, dark, increasedContrast);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = continuousRoundedRect(bounds, radius);
    painter->fillPath(shape, look.tint);
    if (look.sheen > 0) {
        QLinearGradient sheen(bounds.topLeft(), bounds.bottomLeft());
        sheen.setColorAt(0, white(look.sheen));
        sheen.setColorAt(0.5, white(0));
        painter->fillPath(shape, sheen);
    }
    // The edge: a hairline along the inside, bright at the top where the light falls.
    const qreal width = 1.0;
    const QRectF edgeRect = bounds.adjusted(width / 2, width / 2, -width / 2, -width / 2);
    QLinearGradient edge(bounds.topLeft(), bounds.bottomLeft());
    if (increasedContrast && !dark) {
        edge.setColorAt(0, QColor::fromRgbF(0, 0, 0, 0.55f));
        edge.setColorAt(1, QColor::fromRgbF(0, 0, 0, 0.55f));
    } else {
        edge.setColorAt(0, white(look.edgeTop));
        edge.setColorAt(1, white(look.edgeBottom));
    }
    painter->setPen(QPen(QBrush(edge), width));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(continuousRoundedRect(edgeRect, radius - width / 2));
    painter->restore();
}

void GlassSurface::paint(QPainter *painter)
{
    // The scene graph paints hidden items too (an empty slot's outline under a key, a drop ring).
    if (!isVisible())
        return;
    paintGlass(painter, boundingRect(), m_radius, m_variant, m_dark, m_increasedContrast);
}

} // namespace keyloom
