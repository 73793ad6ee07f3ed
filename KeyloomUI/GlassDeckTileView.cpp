#include "KeyloomUI/GlassDeckTileView.h"

#include "KeyloomUI/DesktopAppearance.h"
#include "KeyloomUI/DrawnImageCache.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QEasingCurve>
#include <QPainter>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QQuickWindow>
#include <QThread>
#include <QThreadPool>

#include <QtMath>

#include <algorithm>
#include <cmath>
#include <optional>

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
        // A hidden key (an empty slot's) costs nothing; it is painted once it shows.
        if (m_view->isVisible())
            m_view->paintCanvas(painter, window() ? window()->effectiveDevicePixelRatio() : 1.0);
    }

private:
    GlassDeckTileView *m_view;
};

namespace {

// Keys drawn before, by what they show: a deck shows the same faces again and again (a key moved to
// another slot, the editor opened again, a row scrolled back into view), and drawing one with its
// blurred glows takes milliseconds. In KiB: some two hundred faces of the editor's size.
DrawnImageCache &faceCache()
{
    static DrawnImageCache cache(32 * 1024);
    return cache;
}

QByteArray faceKey(const GlassKeyFaceInputs &in, const GlassKeyFaceMotion &motion, const QSizeF &canvas,
                   const QSizeF &item, qreal ratio)
{
    QByteArray key;
    QDataStream out(&key, QIODevice::WriteOnly);
    out << in.appearance.glyph() << qsizetype(in.appearance.gradient().size());
    for (const QColor &colour : in.appearance.gradient())
        out << quint64(colour.rgba64());
    // The icon by its pixels: the editor reads the same icons anew each time it opens.
    const QImage &icon = in.macIcon;
    out << in.displayLabel << in.tileFaceSize.value_or(-1) << icon.size() << int(icon.format()) << icon.devicePixelRatio()
        << quint64(icon.isNull() ? 0 : qHashBits(icon.constBits(), size_t(icon.sizeInBytes()))) << in.iconSymbol
        << in.isRunning
        << in.isLaunching << in.didSucceed << in.isLive << quint64(in.labelColor.rgba64()) << quint64(in.labelMutedColor.rgba64())
        << in.showsLabel << in.showsRunningDot << motion.pressed << motion.success << motion.spinnerStep << canvas
        << item << ratio;
    return key;
}

// The faces being drawn in the background. Drawing takes fonts and images, so the drawing ends before
// the application does.
QThreadPool &facePool()
{
    static QThreadPool *pool = [] {
        auto *threads = new QThreadPool;
        threads->setMaxThreadCount(std::max(2, QThread::idealThreadCount() / 2));
        qAddPostRoutine([] { facePool().waitForDone(); });
        return threads;
    }();
    return *pool;
}

} // namespace

std::atomic<int> GlassDeckTileView::s_facesInProgress{0};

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
    connect(this, &QQuickItem::visibleChanged, m_canvas, [this] { m_canvas->update(); });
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

void GlassDeckTileView::waitForBackgroundFaces()
{
    facePool().waitForDone();
    QCoreApplication::sendPostedEvents();
}

int GlassDeckTileView::facesInProgress()
{
    return s_facesInProgress.load();
}

void GlassDeckTileView::paintCanvas(QPainter *painter, qreal devicePixelRatio)
{
    const QSizeF canvas = m_canvas->size();
    const QSize pixels(qCeil(canvas.width() * devicePixelRatio), qCeil(canvas.height() * devicePixelRatio));
    const QByteArray key = faceKey(m_inputs, m_motion, canvas, size(), devicePixelRatio);
    std::optional<QImage> face = faceCache().find(key);
    if (!face) {
        const bool atRest = m_motion.pressed == 0 && m_motion.success == 0 && !m_inputs.isLaunching;
        if (atRest) {
            // Drawn in the background, where a deck's two dozen new faces take no frame's time; until
            // then the key keeps the face it showed.
            drawInBackground(key, canvas, pixels, devicePixelRatio);
            if (m_shownFace.size() == pixels)
                painter->drawImage(QPointF(0, 0), m_shownFace);
            return;
        }
        // A key in motion is drawn at once, frame by frame.
        face = drawFace(m_inputs, m_motion, canvas, pixels, size(), devicePixelRatio);
        faceCache().insert(key, *face);
    }
    m_shownFace = *face;
    painter->drawImage(QPointF(0, 0), *face);
}

QImage GlassDeckTileView::drawFace(const GlassKeyFaceInputs &inputs, const GlassKeyFaceMotion &motion,
                                   const QSizeF &canvas, const QSize &pixels, const QSizeF &itemSize, qreal ratio)
{
    QImage face(pixels, QImage::Format_ARGB32_Premultiplied);
    face.setDevicePixelRatio(ratio);
    face.fill(Qt::transparent);
    QPainter p(&face);
    const qreal bleed = GlassKeyFacePainter::bleed(inputs);
    GlassKeyFacePainter::paint(p, canvas, ratio, QPointF(bleed, bleed), itemSize, inputs, motion);
    return face;
}

void GlassDeckTileView::drawInBackground(const QByteArray &key, const QSizeF &canvas, const QSize &pixels, qreal ratio)
{
    if (key == m_pendingKey)
        return;
    m_pendingKey = key;
    ++s_facesInProgress;
    QPointer<GlassDeckTileView> self(this);
    facePool().start([self, key, inputs = m_inputs, motion = m_motion, canvas, pixels, itemSize = size(), ratio] {
        faceCache().insert(key, drawFace(inputs, motion, canvas, pixels, itemSize, ratio));
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, key] {
                --s_facesInProgress;
                if (self && self->m_pendingKey == key) {
                    self->m_pendingKey.clear();
                    self->m_canvas->update();
                }
            },
            Qt::QueuedConnection);
    });
}

} // namespace keyloom
