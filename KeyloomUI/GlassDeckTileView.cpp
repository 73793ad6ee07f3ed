#include "KeyloomUI/GlassDeckTileView.h"

#include "KeyloomUI/DesktopAppearance.h"

#include <QEasingCurve>
#include <QPainter>
#include <QQuickPaintedItem>
#include <QQuickWindow>

#include <cmath>

namespace keyloom {

// The surface the key is painted on: the item's box grown by the reach of its shadows.
class GlassKeyCanvas : public QQuickPaintedItem {
public:
    explicit GlassKeyCanvas(GlassDeckTileView *view) : QQuickPaintedItem(view), m_view(view)
    {
        setAntialiasing(true);
    }
    void paint(QPainter *painter) override
    {
        m_view->paintCanvas(painter, window() ? window()->effectiveDevicePixelRatio() : 1.0);
    }

private:
    GlassDeckTileView *m_view;
};

namespace {
// A spring of response 0.18 s and damping fraction 0.7, as progress over the 0.35 s it takes to settle.
constexpr int springMilliseconds = 350;
qreal spring(qreal progress)
{
    const qreal omega = 2 * M_PI / 0.18;
    const qreal zeta = 0.7;
    const qreal damped = omega * std::sqrt(1 - zeta * zeta);
    const qreal t = progress * springMilliseconds / 1000.0;
    return 1 - std::exp(-zeta * omega * t) * (std::cos(damped * t) + zeta * omega / damped * std::sin(damped * t));
}
constexpr int successMilliseconds = 250;
constexpr int spinnerStepMilliseconds = 83;
} // namespace

GlassDeckTileView::GlassDeckTileView(QQuickItem *parent) : QQuickItem(parent), m_canvas(new GlassKeyCanvas(this))
{
    QEasingCurve springCurve;
    springCurve.setCustomType(spring);
    m_pressAnimation.setDuration(springMilliseconds);
    m_pressAnimation.setEasingCurve(springCurve);
    connect(&m_pressAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_motion.pressed = value.toReal();
        m_canvas->update();
    });
    m_successAnimation.setDuration(successMilliseconds);
    m_successAnimation.setEasingCurve(QEasingCurve::InOutQuad);
    connect(&m_successAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_motion.success = value.toReal();
        m_canvas->update();
    });
    m_spinner.setInterval(spinnerStepMilliseconds);
    connect(&m_spinner, &QTimer::timeout, this, [this] {
        m_motion.spinnerStep = (m_motion.spinnerStep + 1) % 12;
        m_canvas->update();
    });
    connect(this, &QQuickItem::visibleChanged, this, &GlassDeckTileView::updateSpinner);
    changed();
}

GlassDeckTileView::~GlassDeckTileView() = default;

template <typename T>
void GlassDeckTileView::assign(T &field, const T &value)
{
    if (field == value)
        return;
    field = value;
    changed();
}

void GlassDeckTileView::changed()
{
    const QSizeF size = GlassKeyFacePainter::implicitSize(m_inputs);
    setImplicitSize(size.width(), size.height());
    const qreal bleed = GlassKeyFacePainter::bleed(m_inputs);
    m_canvas->setPosition(QPointF(-bleed, -bleed));
    m_canvas->setSize(QSizeF(width() + 2 * bleed, height() + 2 * bleed));
    m_canvas->update();
    Q_EMIT lookChanged();
}

void GlassDeckTileView::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) {
        const qreal bleed = GlassKeyFacePainter::bleed(m_inputs);
        m_canvas->setSize(QSizeF(newGeometry.width() + 2 * bleed, newGeometry.height() + 2 * bleed));
        m_canvas->update();
    }
}

void GlassDeckTileView::animate(QVariantAnimation &animation, qreal &amount, qreal target)
{
    animation.stop();
    if (DesktopAppearance::shared()->reduceMotion()) {
        amount = target;
        m_canvas->update();
        return;
    }
    animation.setStartValue(amount);
    animation.setEndValue(target);
    animation.start();
}

void GlassDeckTileView::updateSpinner()
{
    if (m_inputs.isLaunching && isVisible())
        m_spinner.start();
    else
        m_spinner.stop();
}

void GlassDeckTileView::setAppearance(const TileAppearance &appearance) { assign(m_inputs.appearance, appearance); }
void GlassDeckTileView::setDisplayLabel(const QString &label) { assign(m_inputs.displayLabel, label); }
void GlassDeckTileView::setTileFaceSize(qreal side)
{
    assign(m_inputs.tileFaceSize, std::optional<qreal>(side));
}
void GlassDeckTileView::resetTileFaceSize() { assign(m_inputs.tileFaceSize, std::optional<qreal>()); }
void GlassDeckTileView::setMacIcon(const QImage &icon)
{
    // The same image handed over again (a model's row refreshed) changes nothing; comparing pixels would
    // cost more than the repaint it saves.
    if (icon.cacheKey() == m_inputs.macIcon.cacheKey())
        return;
    m_inputs.macIcon = icon;
    changed();
}
void GlassDeckTileView::setIconSymbol(const QString &name) { assign(m_inputs.iconSymbol, name); }
void GlassDeckTileView::setIsRunning(bool on) { assign(m_inputs.isRunning, on); }
void GlassDeckTileView::setIsLaunching(bool on)
{
    assign(m_inputs.isLaunching, on);
    updateSpinner();
}
void GlassDeckTileView::setDidSucceed(bool on)
{
    if (on == m_inputs.didSucceed)
        return;
    assign(m_inputs.didSucceed, on);
    animate(m_successAnimation, m_motion.success, on ? 1.0 : 0.0);
}
void GlassDeckTileView::setIsLive(bool on) { assign(m_inputs.isLive, on); }
void GlassDeckTileView::setLabelColor(const QColor &colour) { assign(m_inputs.labelColor, colour); }
void GlassDeckTileView::setLabelMutedColor(const QColor &colour) { assign(m_inputs.labelMutedColor, colour); }
void GlassDeckTileView::setShowsLabel(bool on) { assign(m_inputs.showsLabel, on); }
void GlassDeckTileView::setShowsRunningDot(bool on) { assign(m_inputs.showsRunningDot, on); }
void GlassDeckTileView::setIsPressed(bool on)
{
    if (on == m_isPressed)
        return;
    m_isPressed = on;
    animate(m_pressAnimation, m_motion.pressed, on ? 1.0 : 0.0);
    Q_EMIT lookChanged();
}

void GlassDeckTileView::paintCanvas(QPainter *painter, qreal devicePixelRatio)
{
    const qreal bleed = GlassKeyFacePainter::bleed(m_inputs);
    GlassKeyFacePainter::paint(*painter, m_canvas->size(), devicePixelRatio, QPointF(bleed, bleed), size(), m_inputs,
                               m_motion);
}

} // namespace keyloom
