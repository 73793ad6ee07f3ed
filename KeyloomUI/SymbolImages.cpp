/*
 * Turns a symbol name into a tinted image. A fixed table maps the name to an SVG in the program's
 * resources, the SVG is drawn at the wanted pixel size, and its shape is then filled with the
 * colour. The public render puts a cache in front of that work, so renderUncached runs only on a
 * miss. resourcePath and contains read the same table and therefore agree on which names are
 * known.
 */
#include "KeyloomUI/SymbolImages.h"

#include "KeyloomUI/DrawnImageCache.h"

#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

namespace keyloom::SymbolImages {

namespace {
// The one table from symbol names to the icon files that stand for them.
const QHash<QString, QString> &symbolTable()
{
    // Built on first use, which C++ guards against concurrent callers, and constant afterwards, so
    // worker threads can look names up at the same time.
    static const QHash<QString, QString> table{
        {QStringLiteral("arrow.triangle.turn.up.right.diamond.fill"), QStringLiteral("sign-turn-right-fill")},
        {QStringLiteral("bubble.left.and.bubble.right.fill"), QStringLiteral("chat-left-dots-fill")},
        {QStringLiteral("checkmark"), QStringLiteral("check-lg")},
        {QStringLiteral("exclamationmark.shield"), QStringLiteral("shield-exclamation")},
        {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("exclamation-triangle-fill")},
        {QStringLiteral("folder.fill"), QStringLiteral("folder-fill")},
        {QStringLiteral("gearshape.fill"), QStringLiteral("gear-fill")},
        {QStringLiteral("globe"), QStringLiteral("globe")},
        {QStringLiteral("iphone.gen3"), QStringLiteral("phone")},
        {QStringLiteral("lock.fill"), QStringLiteral("lock-fill")},
        {QStringLiteral("magnifyingglass"), QStringLiteral("search")},
        {QStringLiteral("message.fill"), QStringLiteral("chat-fill")},
        {QStringLiteral("mic.fill"), QStringLiteral("mic-fill")},
        {QStringLiteral("minus"), QStringLiteral("dash-lg")},
        {QStringLiteral("music.note"), QStringLiteral("music-note")},
        {QStringLiteral("music.note.list"), QStringLiteral("music-note-list")},
        {QStringLiteral("play.tv.fill"), QStringLiteral("tv-fill")},
        {QStringLiteral("plus"), QStringLiteral("plus-lg")},
        {QStringLiteral("rectangle.grid.2x2"), QStringLiteral("grid")},
        {QStringLiteral("safari.fill"), QStringLiteral("compass-fill")},
        {QStringLiteral("slider.horizontal.3"), QStringLiteral("sliders")},
        {QStringLiteral("speaker.slash.fill"), QStringLiteral("volume-mute-fill")},
        {QStringLiteral("speaker.wave.1.fill"), QStringLiteral("volume-down-fill")},
        {QStringLiteral("speaker.wave.3.fill"), QStringLiteral("volume-up-fill")},
        {QStringLiteral("terminal.fill"), QStringLiteral("terminal-fill")},
        {QStringLiteral("video.fill"), QStringLiteral("camera-video-fill")},
        {QStringLiteral("waveform"), QStringLiteral("soundwave")},
    };
    return table;
}
} // namespace

QString resourcePath(const QString &name)
{
    const auto it = symbolTable().constFind(name);
    if (it == symbolTable().constEnd())
        return {};
    // For example, `plus` gives `:/KeyloomUI/Symbols/plus-lg.svg`.
    return QStringLiteral(":/KeyloomUI/Symbols/%1.svg").arg(*it);
}

bool contains(const QString &name)
{
    return symbolTable().contains(name);
}

namespace {

// Symbols drawn before: the editor draws the same few at the same sizes again and again, and reading an
// SVG costs more than the drawing. Faces are drawn on worker threads too.
DrawnImageCache &rendered()
{
    // A budget of 4 MiB: at 4 bytes a pixel, a 64 x 64 image holds 16 KiB, so the pixels of 256
    // such images add up to it.
    static DrawnImageCache symbols(4 * 1024); // KiB
    return symbols;
}

QImage renderUncached(const QString &name, const QSize &size, const QColor &color, qreal devicePixelRatio)
{
    // Rounded up so that a fractional ratio does not cut off the last partial pixel: 15 logical
    // pixels at 1.5 are 22.5, which becomes 23.
    const QSize pixels(int(std::ceil(size.width() * devicePixelRatio)),
                       int(std::ceil(size.height() * devicePixelRatio)));
    // Negative sides are raised to 0. A side of 0 makes the image null, and the check below
    // returns it before a painter is opened on it.
    QImage image(pixels.expandedTo(QSize(0, 0)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    // A new QImage has uninitialised pixels, and the early returns below hand the image out as it
    // stands.
    image.fill(Qt::transparent);
    const QString path = resourcePath(name);
    // Checked before a renderer is made: an unknown name must neither draw nor log.
    if (path.isEmpty() || image.isNull())
        return image;
    QSvgRenderer renderer(path);
    if (!renderer.isValid())
        return image;
    // The view box gives the proportions. A 16 x 16 box in 40 x 20 pixels is scaled to 20 x 20 and
    // starts at x = (40 - 20) / 2 = 10, y = 0.
    QSizeF fitted = renderer.viewBoxF().size();
    fitted.scale(QSizeF(pixels), Qt::KeepAspectRatio);
    const QRectF target((pixels.width() - fitted.width()) / 2.0, (pixels.height() - fitted.height()) / 2.0,
                        fitted.width(), fitted.height());
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The painter works in device pixels here; the image's ratio only matters to whoever draws it.
    painter.scale(1.0 / devicePixelRatio, 1.0 / devicePixelRatio);
    renderer.render(&painter, target);
    // SourceIn multiplies the new colour by the alpha already drawn, so the SVG's own colours
    // vanish and its soft edges stay: a half-covered pixel filled with an opaque colour ends up
    // half transparent.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRectF(QPointF(0, 0), QSizeF(pixels)), color);
    return image;
}

} // namespace

QImage render(const QString &name, const QSize &size, const QColor &color, qreal devicePixelRatio)
{
    // Whatever changes the result must be part of the key, or a caller gets an image drawn for
    // other values. The ratio counts even at equal pixel sizes: 20 x 20 at 2 and 40 x 40 at 1 both
    // have 40 x 40 pixels, but the images carry different ratios.
    const QByteArray key = QStringLiteral("%1|%2x%3|%4|%5")
                               .arg(name)
                               .arg(size.width())
                               .arg(size.height())
                               .arg(QString::number(color.rgba64(), 16))
                               .arg(devicePixelRatio)
                               .toUtf8();
    if (std::optional<QImage> image = rendered().find(key))
        return *image;
    // No lock spans the lookup and the insertion here, so two threads may both miss and draw the
    // same symbol; the results are alike.
    const QImage image = renderUncached(name, size, color, devicePixelRatio);
    rendered().insert(key, image);
    return image;
}

} // namespace keyloom::SymbolImages
