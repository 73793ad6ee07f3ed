#include "KeyloomAgent/shell/QRCodeImage.h"

#include "KeyloomUI/ContinuousCorners.h"
#include "KeyloomUI/DesktopAppearance.h"
#include "KeyloomUI/GlassSurface.h"

#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QSGTransformNode>

#include <qrencode.h>

#include <cmath>
#include <memory>

namespace keyloom {

namespace QRCodeImage {

std::optional<QRCodeModules> encode(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    const QByteArray bytes = text.toUtf8();
    // Case-sensitive, or the encoder upper-cases letters to fit the alphanumeric mode. QR_MODE_8 keeps
    // every byte outside digits and upper-case letters as it is (no Kanji).
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString(bytes.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), &QRcode_free);
    if (!code || code->width <= 0)
        return std::nullopt;
    QRCodeModules modules;
    modules.width = code->width;
    modules.dark.resize(qsizetype(code->width) * code->width);
    for (qsizetype i = 0; i < modules.dark.size(); ++i)
        modules.dark[i] = char(code->data[i] & 1); // bit 0: dark module
    return modules;
}

std::optional<QImage> render(const QRCodeModules &modules, int side)
{
    const int total = modules.width + 2 * quietZoneModules;
    if (modules.width <= 0 || side < total)
        return std::nullopt;
    const int moduleSize = side / total;
    const int origin = (side - total * moduleSize) / 2 + quietZoneModules * moduleSize;
    constexpr QRgb black = 0xff000000;

    QImage image(side, side, QImage::Format_RGB32);
    if (image.isNull())
        return std::nullopt;
    image.fill(Qt::white);
    for (int y = 0; y < modules.width; ++y) {
        for (int row = 0; row < moduleSize; ++row) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(origin + y * moduleSize + row));
            for (int x = 0; x < modules.width; ++x) {
                if (!modules.isDark(x, y))
                    continue;
                QRgb *pixel = line + origin + x * moduleSize;
                std::fill(pixel, pixel + moduleSize, black);
            }
        }
    }
    return image;
}

std::optional<QImage> make(const QString &text, int side)
{
    const std::optional<QRCodeModules> modules = encode(text);
    if (!modules)
        return std::nullopt;
    return render(*modules, side);
}

} // namespace QRCodeImage

namespace {

constexpr qreal backingRadius = 16;
constexpr qreal cardRadius = 10;
constexpr int spinnerSpokes = 12;
constexpr int spinnerStepMs = 1000 / spinnerSpokes; // one turn a second

QRectF centredSquare(const QRectF &bounds, qreal side)
{
    return QRectF(bounds.center().x() - side / 2, bounds.center().y() - side / 2, side, side);
}

// The toolkit's regular glass, in the desktop's appearance.
void paintGlass(QPainter *painter, const QRectF &rect, qreal radius)
{
    const DesktopAppearance *appearance = DesktopAppearance::shared();
    keyloom::paintGlass(painter, rect, radius, GlassSurface::Variant::Regular, appearance && appearance->isDark(),
                        appearance && appearance->increasedContrast());
}

} // namespace

PairingQRCodeView::PairingQRCodeView(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    // Nearest sampling where the texture is not drawn one to one (under a scaled parent): the modules
    // then stay black and white.
    setSmooth(false);
    setAntialiasing(true);
    setImplicitSize(placeholderSide, placeholderSide);
    m_spinnerTimer.setInterval(spinnerStepMs);
    connect(&m_spinnerTimer, &QTimer::timeout, this, [this] {
        m_spinnerPhase = (m_spinnerPhase + 1) % spinnerSpokes;
        update();
    });
}

void PairingQRCodeView::setQrString(const QString &qrString)
{
    if (qrString == m_qrString)
        return;
    m_qrString = qrString;
    m_modules = QRCodeImage::encode(qrString);
    // A symbol that cannot get one pixel per module in the code's frame counts as no image.
    if (m_modules && m_modules->width + 2 * QRCodeImage::quietZoneModules > codeSide)
        m_modules.reset();
    const int side = m_modules ? blockSide : placeholderSide;
    setImplicitSize(side, side);
    updateSpinner();
    update();
    Q_EMIT qrStringChanged();
}

void PairingQRCodeView::paint(QPainter *painter)
{
    painter->setRenderHint(QPainter::Antialiasing);
    if (m_modules)
        paintCode(painter, centredSquare(boundingRect(), blockSide));
    else
        paintPlaceholder(painter, centredSquare(boundingRect(), placeholderSide));
}

void PairingQRCodeView::paintCode(QPainter *painter, const QRectF &block)
{
    paintGlass(painter, block, backingRadius);
    const QRectF card = block.adjusted(backingPadding, backingPadding, -backingPadding, -backingPadding);
    painter->fillPath(continuousRoundedRect(card, cardRadius), Qt::white);

    // The code goes onto whole device pixels, unscaled: draw it under the identity transform.
    const QRectF frame = card.adjusted(cardPadding, cardPadding, -cardPadding, -cardPadding);
    const QRectF deviceFrame = painter->transform().mapRect(frame);
    const int side = qRound(deviceFrame.width());
    const std::optional<QImage> image = QRCodeImage::render(*m_modules, side);
    if (!image)
        return;
    painter->save();
    painter->setTransform(QTransform());
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter->drawImage(QPoint(qRound(deviceFrame.x()), qRound(deviceFrame.y())), *image);
    painter->restore();
}

void PairingQRCodeView::paintPlaceholder(QPainter *painter, const QRectF &square)
{
    paintGlass(painter, square, backingRadius);

    // An indeterminate spinner: spokes fading behind the brightest one as it turns.
    const QPointF centre = square.center();
    painter->save();
    painter->translate(centre);
    for (int spoke = 0; spoke < spinnerSpokes; ++spoke) {
        const int age = (m_spinnerPhase - spoke + spinnerSpokes) % spinnerSpokes;
        QColor colour(128, 128, 128);
        colour.setAlphaF(1.0 - 0.75 * age / (spinnerSpokes - 1));
        painter->setPen(QPen(colour, 2.5, Qt::SolidLine, Qt::RoundCap));
        painter->drawLine(QPointF(0, -6), QPointF(0, -11));
        painter->rotate(360.0 / spinnerSpokes);
    }
    painter->restore();
}

void PairingQRCodeView::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickPaintedItem::itemChange(change, value);
    if (change == ItemSceneChange) {
        disconnect(m_frameWatch);
        // An ancestor that moves tells this item nothing: look before each frame whether the texture still
        // sits on whole pixels.
        if (value.window)
            m_frameWatch = connect(value.window, &QQuickWindow::afterAnimating, this, [this] {
                if (pixelAlignment() != m_appliedAlignment)
                    update();
            });
    }
    if (change == ItemSceneChange || change == ItemVisibleHasChanged)
        updateSpinner();
}

// The shift, under one device pixel, that puts the item's top-left corner on a whole device pixel. The
// painted texture lies on the item; at a position between pixels the scene graph would sample each module
// on the boundary between two pixels, and modules would come out one pixel too wide or too narrow.
QPointF PairingQRCodeView::pixelAlignment() const
{
    if (!window())
        return {};
    const qreal ratio = window()->effectiveDevicePixelRatio();
    const QPointF device = mapToScene(QPointF(0, 0)) * ratio;
    return QPointF(std::round(device.x()) - device.x(), std::round(device.y()) - device.y()) / ratio;
}

QSGNode *PairingQRCodeView::updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *data)
{
    auto *shift = static_cast<QSGTransformNode *>(oldNode);
    QSGNode *oldPainter = shift ? shift->firstChild() : nullptr;
    if (oldPainter)
        shift->removeChildNode(oldPainter);
    QSGNode *painter = QQuickPaintedItem::updatePaintNode(oldPainter, data);
    if (!painter) {
        delete shift;
        return nullptr;
    }
    if (!shift)
        shift = new QSGTransformNode;
    shift->appendChildNode(painter);
    m_appliedAlignment = pixelAlignment();
    QMatrix4x4 matrix;
    matrix.translate(float(m_appliedAlignment.x()), float(m_appliedAlignment.y()));
    shift->setMatrix(matrix);
    return shift;
}

// The spinner turns only while it can be seen.
void PairingQRCodeView::updateSpinner()
{
    const bool turning = !m_modules && isVisible() && window();
    if (turning && !m_spinnerTimer.isActive())
        m_spinnerTimer.start();
    else if (!turning)
        m_spinnerTimer.stop();
}

} // namespace keyloom
