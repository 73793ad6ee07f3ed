/*
 * Draws a key in layers with QPainter: first the glass with its glow ring, rim and icon, then a
 * stack that adds the press, launch and success overlays, then the stack's shadow and the label
 * under it. The layers are transparent images as large as the canvas and share its logical
 * coordinates, so they can be laid over one another at the origin. Shadows and glows come from
 * blurring a layer's coverage and colouring it. The item size, face position and margin are worked
 * out from the same inputs as the painting, so the three must change together with it. No state is
 * kept between calls.
 */
#include "KeyloomUI/GlassKeyFacePainter.h"

#include "KeyloomUI/ContinuousCorners.h"
#include "KeyloomUI/DeckTypography.h"
#include "KeyloomUI/SymbolImages.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <vector>

namespace keyloom::GlassKeyFacePainter {

namespace {

QColor withAlpha(QColor colour, qreal alpha)
{
    colour.setAlphaF(float(std::clamp(colour.alphaF() * alpha, 0.0, 1.0)));
    return colour;
}

QColor white(qreal alpha)
{
    return QColor::fromRgbF(1, 1, 1, float(std::clamp(alpha, 0.0, 1.0)));
}

// The amount is not clamped, so a press amount outside 0 to 1 carries a measure past its end
// values: from 1.25 to 2.0 at 1.1 gives 2.075. Callers that need a bounded result clamp the amount
// or the result themselves.
qreal lerp(qreal rest, qreal pressed, qreal amount)
{
    return rest + (pressed - rest) * amount;
}

// One horizontal or vertical box pass over `channels` interleaved bytes per pixel, with transparent pixels
// beyond the edges.
void boxPass(QImage &image, int channels, int radius, bool horizontal)
{
    const int w = image.width();
    const int h = image.height();
    const qsizetype stride = image.bytesPerLine();
    // The non-const bits() detaches the image, so other QImage copies sharing its pixels are not
    // blurred with it.
    uchar *bits = image.bits();
    const int lines = horizontal ? h : w;
    const int length = horizontal ? w : h;
    const qsizetype lineStep = horizontal ? stride : channels;
    const qsizetype step = horizontal ? channels : stride;
    const int window = 2 * radius + 1;
    // Results are written over the pixels being read, so each line is copied first; otherwise the
    // window would take in values already averaged.
    std::vector<uchar> line(static_cast<size_t>(length) * size_t(channels));
    for (int l = 0; l < lines; ++l) {
        uchar *first = bits + l * lineStep;
        for (int i = 0; i < length; ++i)
            std::copy_n(first + i * step, channels, &line[size_t(i) * size_t(channels)]);
        for (int c = 0; c < channels; ++c) {
            int sum = 0;
            const auto at = [&](int i) { return i < 0 || i >= length ? 0 : int(line[size_t(i) * size_t(channels) + size_t(c)]); };
            // The sum starts one sample short of a full window. Each step below adds the sample
            // entering on the right, writes the average, then drops the one leaving on the left,
            // so the cost per pixel does not grow with the radius.
            for (int i = -radius; i < radius; ++i)
                sum += at(i);
            for (int i = 0; i < length; ++i) {
                sum += at(i + radius);
                // The divisor stays the full window even at the edges, where the samples beyond
                // count as zero, so shapes fade out there. The division rounds down.
                first[i * step + c] = uchar(sum / window);
                sum -= at(i - radius);
            }
        }
    }
}

// Three box passes of widths chosen to match a Gaussian's variance.
void blurInPlace(QImage &image, int channels, qreal sigma)
{
    // For sigma 2, the square root of 17 is floored to 4 and made odd, 3, so the widths are 3 and
    // 5. The count comes to 1.5, rounded to 2, which gives passes of 3, 3 and 5 pixels, or radii
    // 1, 1 and 2.
    const int n = 3;
    int lower = int(std::floor(std::sqrt(12.0 * sigma * sigma / n + 1)));
    // Widths must be odd so that each box is centred on its pixel and the blur does not shift the
    // image.
    if (lower % 2 == 0)
        --lower;
    const int upper = lower + 2;
    const int lowerCount = int(std::round((12.0 * sigma * sigma - n * lower * lower - 4.0 * n * lower - 3.0 * n) /
                                          (-4.0 * lower - 4)));
    for (int i = 0; i < n; ++i) {
        const int radius = ((i < lowerCount ? lower : upper) - 1) / 2;
        // A box one pixel wide would leave the image unchanged.
        if (radius < 1)
            continue;
        // Blurring rows and then columns amounts to a square box, at far less cost than summing
        // the square for each pixel.
        boxPass(image, channels, radius, true);
        boxPass(image, channels, radius, false);
    }
}

QImage canvasLayer(const QSizeF &size, qreal ratio)
{
    // Rounding up keeps a fractional last pixel: 100.5 points at a ratio of 1.5 need 150.75 pixels
    // and get 151.
    QImage image(QSize(int(std::ceil(size.width() * ratio)), int(std::ceil(size.height() * ratio))),
                 QImage::Format_ARGB32_Premultiplied);
    // With the ratio set, painters on this layer work in logical pixels, as the geometry does.
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    return image;
}

// The layer's shape in `colour`, blurred by `radius` points. Only the shape's coverage is blurred, a
// quarter of the work of blurring the coloured layer, with the same result.
QImage shadowOf(const QImage &layer, const QColor &colour, qreal radius)
{
    QImage coverage = layer.convertToFormat(QImage::Format_Alpha8);
    // Coverage and shadow are combined pixel for pixel, so both have a ratio of 1 until the shadow
    // is finished. With the layer's ratio left on, the coverage would be drawn smaller than the
    // shadow.
    coverage.setDevicePixelRatio(1);
    // The radius serves as the Gaussian's sigma, turned into device pixels here, so a shadow
    // reaches visibly further than its radius.
    const qreal sigma = radius * layer.devicePixelRatio();
    if (sigma >= 0.5)
        blurInPlace(coverage, 1, sigma);
    QImage shadow(layer.size(), QImage::Format_ARGB32_Premultiplied);
    shadow.fill(colour);
    {
        QPainter p(&shadow);
        // Keeps the fill only in proportion to the coverage, so the shadow's alpha is the colour's
        // alpha times the blurred shape.
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.drawImage(QPoint(0, 0), coverage);
    }
    shadow.setDevicePixelRatio(layer.devicePixelRatio());
    return shadow;
}

void begin(QPainter &p)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
}

// A stroke along the inside edge of the rounded rectangle `rect` inset by `inset`.
QPainterPath strokeBorderPath(const QRectF &rect, qreal radius, qreal inset, qreal width)
{
    const qreal d = inset + width / 2;
    return continuousRoundedRect(rect.adjusted(d, d, -d, -d), std::max(radius - d, 0.0));
}

void strokeBorder(QPainter &p, const QRectF &rect, qreal radius, qreal inset, qreal width, const QColor &colour)
{
    QPen pen(colour, width);
    pen.setMiterLimit(10);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(strokeBorderPath(rect, radius, inset, width));
}

// A running key has a heavier label, so its row height and text width must be measured with this
// same font.
QFont labelFont(const GlassKeyFaceGeometry &g, const GlassKeyFaceInputs &in)
{
    return DeckTypography::display(g.labelFontSize,
                                   in.isRunning ? DeckTypography::Weight::Semibold : DeckTypography::Weight::Medium,
                                   DeckTypography::TextStyle::Caption);
}

bool showsDot(const GlassKeyFaceInputs &in)
{
    return in.isRunning && in.showsRunningDot;
}

// Used both for the item's implicit size and for painting, so the space reserved for the row
// matches the row drawn.
qreal labelRowHeight(const GlassKeyFaceGeometry &g, const GlassKeyFaceInputs &in)
{
    return std::max(QFontMetricsF(labelFont(g, in)).height(), showsDot(in) ? g.runningDotSize : 0.0);
}

// The glyph in the face's centre, with its shadow, drawn about `centre`.
void drawIcon(QPainter &p, const QSizeF &canvasSize, qreal ratio, const QPointF &centre,
              const GlassKeyFaceGeometry &g, const GlassKeyFaceInputs &in, const QColor &accent)
{
    // The icon gets a layer of its own because its shadow is made from its coverage; drawn
    // straight onto the glass, it could not be told apart from the face.
    QImage icon = canvasLayer(canvasSize, ratio);
    QColor shadowColour;
    qreal shadowRadius = 0;
    QPointF shadowOffset;
    {
        QPainter q(&icon);
        begin(q);
        // An image wins over any symbol. Otherwise the key's own symbol name is used, and the
        // appearance's glyph only when that name is empty.
        if (!in.macIcon.isNull()) {
            const qreal side = g.imageIconSide;
            const QRectF frame(centre.x() - side / 2, centre.y() - side / 2, side, side);
            QSizeF fitted = in.macIcon.deviceIndependentSize();
            // Fits the whole image inside the frame: one of 200 by 100 in a frame of side 56
            // becomes 56 by 28, centred.
            fitted.scale(frame.size(), Qt::KeepAspectRatio);
            const QRectF target(centre.x() - fitted.width() / 2, centre.y() - fitted.height() / 2, fitted.width(),
                                fitted.height());
            q.drawImage(target, in.macIcon);
            q.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            q.fillPath(continuousRoundedRect(frame, g.imageIconCornerRadius), Qt::black);
            shadowColour = QColor::fromRgbF(0, 0, 0, 0.3f);
            shadowRadius = 2;
            shadowOffset = QPointF(0, 1);
        } else {
            const QString name = in.iconSymbol.isEmpty() ? in.appearance.glyph() : in.iconSymbol;
            const QColor tint = white(0.95);
            const QRectF box(centre.x() - g.iconSize / 2, centre.y() - g.iconSize / 2, g.iconSize, g.iconSize);
            if (SymbolImages::contains(name)) {
                const int side = qCeil(g.iconSize);
                q.drawImage(box, SymbolImages::render(name, QSize(side, side), tint, ratio));
            } else if (!name.isEmpty() && TileAppearance::firstLetter(name) == name) {
                // A first letter names no symbol: it stands as text where the symbol would.
                q.setFont(DeckTypography::display(g.iconSize, DeckTypography::Weight::Semibold));
                q.setPen(tint);
                // The box is widened by the icon size on both sides so that a wide letter is not
                // cut off; the centre stays the same.
                q.drawText(box.adjusted(-g.iconSize, 0, g.iconSize, 0), Qt::AlignCenter, name);
            }
            shadowColour = withAlpha(accent, 0.5);
            shadowRadius = 4;
        }
    }
    p.drawImage(shadowOffset, shadowOf(icon, shadowColour, shadowRadius));
    p.drawImage(QPointF(0, 0), icon);
}

void drawSpinner(QPainter &p, const QPointF &centre, qreal faceSize, int step)
{
    const qreal d = std::clamp(faceSize * 0.36, 16.0, 32.0);
    QPen pen(Qt::white, d * 0.09, Qt::SolidLine, Qt::RoundCap);
    for (int i = 0; i < 12; ++i) {
        // The spoke the spinner is at is brightest; the ones behind it fade.
        const int behind = ((step - i) % 12 + 12) % 12;
        pen.setColor(white(1.0 - behind * 0.07));
        p.setPen(pen);
        // Taking off 90 degrees puts spoke 0 at the top; with y pointing down, higher numbers go
        // clockwise.
        const qreal angle = qDegreesToRadians(i * 30.0 - 90.0);
        const QPointF dir(std::cos(angle), std::sin(angle));
        p.drawLine(centre + dir * (d * 0.26), centre + dir * (d * 0.48));
    }
}

} // namespace

QImage blurred(const QImage &image, qreal sigma)
{
    QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Written as a negation so that a NaN sigma also returns the image unblurred.
    if (!(sigma >= 0.5) || out.isNull())
        return out;
    blurInPlace(out, 4, sigma);
    return out;
}

QSizeF implicitSize(const GlassKeyFaceInputs &in)
{
    const auto g = GlassKeyFaceGeometry::forSize(in.tileFaceSize);
    qreal height = g.faceSize;
    if (in.showsLabel)
        height += g.labelSpacing + labelRowHeight(g, in);
    // A face smaller than the minimum frame still gets a 44 by 44 item.
    return {std::max(g.faceSize, GlassKeyFaceGeometry::minimumFrame), std::max(height, GlassKeyFaceGeometry::minimumFrame)};
}

// The face is centred across the item but stays at its top, with the label below: a face of 30 in
// an item 44 wide starts at x 7.
QRectF faceRect(const GlassKeyFaceInputs &in, const QSizeF &itemSize)
{
    const qreal f = GlassKeyFaceGeometry::forSize(in.tileFaceSize).faceSize;
    return {(itemSize.width() - f) / 2, 0, f, f};
}

// How far the canvas must extend past the item. Three sigmas hold nearly all of a Gaussian, the 5
// is the pressed glow's radius, and the 4 matches the resting shadow's downward offset. A side of
// 72 has a largest radius of 8 and so gets 28.
qreal bleed(const GlassKeyFaceInputs &in)
{
    const auto g = GlassKeyFaceGeometry::forSize(in.tileFaceSize);
    const qreal reach = std::max({g.faceShadowRadius, g.pressHighlightShadowRadius, 5.0});
    return std::ceil(3 * reach + 4);
}

void paint(QPainter &painter, const QSizeF &canvasSize, qreal ratio, const QPointF &itemOrigin, const QSizeF &itemSize,
           const GlassKeyFaceInputs &in, const GlassKeyFaceMotion &motion)
{
    const auto g = GlassKeyFaceGeometry::forSize(in.tileFaceSize);
    const qreal pa = motion.pressed;
    // The clamped amount drives opacities and strengths, which must stay within 0 to 1, while the
    // raw one drives widths, offsets and scale so that a spring may overshoot.
    const qreal shown = std::clamp(pa, 0.0, 1.0);
    const QColor accent = glassKeyAccent(in.appearance);
    // A live key that is not running goes from 0.7 to 1.0, so half a press gives 0.85. A key that
    // is not live stays at 0.35.
    const qreal strength = std::clamp(lerp(glassKeyGlowStrength(in.isLive, in.isRunning, false),
                                           glassKeyGlowStrength(in.isLive, in.isRunning, true), shown),
                                      0.0, 1.0);
    const qreal f = g.faceSize;
    const qreal r = g.cornerRadius;
    const QRectF face = faceRect(in, itemSize).translated(itemOrigin);
    const QPointF centre = face.center();
    const QPainterPath rounded = continuousRoundedRect(face, r);

    // The glass face, clipped to its rounded rectangle, with the glass rim over it.
    QImage glass = canvasLayer(canvasSize, ratio);
    {
        QPainter q(&glass);
        begin(q);
        QLinearGradient base(face.topLeft(), face.bottomLeft());
        base.setColorAt(0, QColor::fromRgbF(0.11f, 0.11f, 0.11f));
        base.setColorAt(1, QColor::fromRgbF(0.03f, 0.03f, 0.03f));
        q.fillPath(rounded, base);

        QImage ring = canvasLayer(canvasSize, ratio);
        {
            QPainter rp(&ring);
            begin(rp);
            strokeBorder(rp, face, r, GlassKeyFaceGeometry::glowRingInset, lerp(g.glowRingWidth, g.pressedGlowRingWidth, pa),
                         accent);
        }
        q.setOpacity(strength);
        // The ring is of one colour: its blur is the blur of its coverage in that colour.
        q.drawImage(QPointF(0, 0), shadowOf(ring, accent, lerp(g.glowRingBlur, g.pressedGlowRingBlur, pa)));
        q.setOpacity(1);

        // Screen can only lighten what is beneath, so the accent line reads as light on the glass.
        q.setCompositionMode(QPainter::CompositionMode_Screen);
        strokeBorder(q, face, r, GlassKeyFaceGeometry::rimLineInset,
                     lerp(GlassKeyFaceGeometry::rimLineWidth, GlassKeyFaceGeometry::pressedRimLineWidth, pa),
                     withAlpha(accent, strength * lerp(0.85, 1.0, shown)));
        q.setCompositionMode(QPainter::CompositionMode_SourceOver);

        const qreal scale = lerp(1.0, 0.94, pa);
        q.save();
        // Scaling about the face's centre keeps the icon in place as it shrinks. Its shadow is
        // drawn under the same transform and shrinks with it.
        q.translate(centre);
        q.scale(scale, scale);
        q.translate(-centre);
        drawIcon(q, canvasSize, ratio, centre, g, in, accent);
        q.restore();

        strokeBorder(q, face, r, 0, 1, QColor::fromRgbF(0, 0, 0, 0.55f));
        q.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        q.fillPath(rounded, Qt::black);
        q.setCompositionMode(QPainter::CompositionMode_SourceOver);

        // Clear glass along the rim: a faint sheen, brightest where the light falls from above, and a
        // brighter edge.
        const GlassRimShape rim{r, g.rimBandWidth, g.rimEdgeInset};
        QLinearGradient sheen(face.topLeft(), face.bottomLeft());
        sheen.setColorAt(0, white(0.16));
        sheen.setColorAt(1, white(0.04));
        q.fillPath(rim.path(face), sheen);
        const auto outline = rim.outline(face);
        QLinearGradient edge(face.topLeft(), face.bottomLeft());
        edge.setColorAt(0, white(0.32));
        edge.setColorAt(1, white(0.06));
        q.setPen(QPen(QBrush(edge), 0.75));
        q.setBrush(Qt::NoBrush);
        // Moving the path in by half the 0.75 pen width keeps the line inside the rim's outer
        // outline.
        q.drawPath(continuousRoundedRect(outline.outer.adjusted(0.375, 0.375, -0.375, -0.375), outline.outerRadius - 0.375));
    }

    // The face stack: the glass with its glow, and the overlays.
    QImage stack = canvasLayer(canvasSize, ratio);
    {
        QPainter q(&stack);
        begin(q);
        // The glow goes under the glass, so it shows only around the face. It must be made after
        // the glass is complete, since it takes its shape from it.
        q.drawImage(QPointF(0, 1), shadowOf(glass, withAlpha(accent, lerp(0.28, 0.55, shown) * strength), lerp(2.5, 5, pa)));
        q.drawImage(QPointF(0, 0), glass);

        // A launching key shows its dimmed face and spinner in place of the press highlight.
        if (!in.isLaunching && shown > 0) {
            QImage highlight = canvasLayer(canvasSize, ratio);
            {
                QPainter hp(&highlight);
                begin(hp);
                strokeBorder(hp, face, r, 0, g.pressHighlightWidth, white(0.85));
            }
            q.setOpacity(shown);
            q.drawImage(QPointF(0, 0), shadowOf(highlight, withAlpha(accent, 0.75), g.pressHighlightShadowRadius));
            q.drawImage(QPointF(0, 0), highlight);
            // Plus adds the accent's light to the face, where a normal fill would tint it by
            // covering it. The mode and opacity are reset afterwards for the overlays that follow.
            q.setCompositionMode(QPainter::CompositionMode_Plus);
            q.fillPath(rounded, withAlpha(accent, 0.18));
            q.setCompositionMode(QPainter::CompositionMode_SourceOver);
            q.setOpacity(1);
        }
        if (in.isLaunching) {
            q.fillPath(rounded, QColor::fromRgbF(0, 0, 0, 0.28f));
            drawSpinner(q, centre, f, motion.spinnerStep);
        }
        if (motion.success > 0) {
            // The same amount sets opacity and scale, so at 0.5 the overlay is half size and half
            // opaque. The upper bound stops it from growing past the face.
            const qreal amount = std::clamp(motion.success, 0.00001, 1.0);
            q.save();
            q.setOpacity(amount);
            q.translate(centre);
            q.scale(amount, amount);
            q.translate(-centre);
            q.fillPath(rounded, QColor::fromRgbF(0, 0, 0, 0.3f));
            const qreal side = g.checkmarkSize;
            const int px = qCeil(side);
            q.drawImage(QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side),
                        SymbolImages::render(QStringLiteral("checkmark"), QSize(px, px), Qt::white, ratio));
            q.restore();
        }
    }

    begin(painter);
    // While pressed the shadow moves from 4 to 2 below and darkens from 0.22 to 0.32, as if the
    // key sat closer to the surface. It is cast by the finished stack, overlays included.
    painter.drawImage(QPointF(0, lerp(4, 2, pa)),
                      shadowOf(stack, QColor::fromRgbF(0, 0, 0, float(std::clamp(lerp(0.22, 0.32, pa), 0.0, 1.0))),
                               g.faceShadowRadius));
    painter.drawImage(QPointF(0, 0), stack);

    if (!in.showsLabel)
        return;
    const bool dot = showsDot(in);
    const qreal rowTop = face.bottom() + g.labelSpacing;
    // Measured at the full font size, so a label that shrinks below stays centred in the same row.
    const qreal rowHeight = labelRowHeight(g, in);
    const qreal dotWidth = dot ? g.runningDotSize + GlassKeyFaceGeometry::labelRowSpacing : 0;
    // Dot and label together may be no wider than the face: at side 72 a dot takes 5 + 4, leaving
    // 63 for the text.
    const qreal available = std::max(f - dotWidth, 0.0);
    QFont font = labelFont(g, in);
    // Shrink to four fifths of the size before eliding.
    const int full = font.pixelSize();
    // Rounding up keeps the limit at or above four fifths: 11 pixels may shrink to 9, and 15 to
    // 12.
    const int smallest = qCeil(full * 0.8);
    QString text = in.displayLabel;
    for (int px = full; px >= smallest; --px) {
        font.setPixelSize(px);
        // The smallest size is accepted even if the text is still too wide; the eliding below then
        // shortens it.
        if (QFontMetricsF(font).horizontalAdvance(text) <= available || px == smallest)
            break;
    }
    const QFontMetricsF metrics(font);
    text = metrics.elidedText(text, Qt::ElideRight, available);
    const qreal textWidth = std::min(metrics.horizontalAdvance(text), available);
    // Dot, gap and text are centred as one group, so the text alone sits right of centre when
    // there is a dot.
    const qreal left = centre.x() - (dotWidth + textWidth) / 2;
    if (dot) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgbF(0.2f, 0.78f, 0.35f));
        const qreal d = g.runningDotSize;
        painter.drawEllipse(QRectF(left, rowTop + (rowHeight - d) / 2, d, d));
    }
    painter.setFont(font);
    painter.setPen(in.isLive ? in.labelColor : in.labelMutedColor);
    // The extra pixel leaves room for rounding in the measured width.
    painter.drawText(QRectF(left + dotWidth, rowTop, textWidth + 1, rowHeight), Qt::AlignLeft | Qt::AlignVCenter, text);
}

} // namespace keyloom::GlassKeyFacePainter
