/*
 * Renders symbols through SymbolImages and judges the result by its pixels, with no reference
 * pictures. The coverage function reduces an image to a few counts, and the tests set limits on
 * those counts for tint, transparency, pixel density and unknown names. The fixture makes the GUI
 * application before a test body runs. The last test also swaps Qt's message handler, which is
 * global to the process, and must put it back.
 */
#include "KeyloomUI/SymbolImages.h"
#include "support/GuiTestApplication.h"

#include <QtGlobal>

#include <gtest/gtest.h>

using namespace keyloom;

namespace {

// Every symbol name the menu, the key faces and the editor draw.
const char *const usedSymbols[] = {
    "arrow.triangle.turn.up.right.diamond.fill", "bubble.left.and.bubble.right.fill", "checkmark",
    "exclamationmark.shield", "exclamationmark.triangle.fill", "folder.fill", "gearshape.fill", "globe",
    "iphone.gen3", "lock.fill", "magnifyingglass", "message.fill", "mic.fill", "minus", "music.note",
    "music.note.list", "play.tv.fill", "plus", "rectangle.grid.2x2", "safari.fill", "slider.horizontal.3",
    "speaker.slash.fill", "speaker.wave.1.fill", "speaker.wave.3.fill", "terminal.fill", "video.fill", "waveform",
};

struct Coverage {
    int solid = 0; // pixels at least half as opaque as the colour
    int covered = 0;
    int offColour = 0;   // covered pixels whose colour is not the tint
    int maxAlpha = 0;
};

// Compares each pixel with the tint's own alpha, so a half transparent tint can still give solid
// pixels: at tint alpha 255 a pixel needs 128 to be solid, at tint alpha 128 it needs 64.
Coverage coverage(const QImage &image, const QColor &tint)
{
    Coverage c;
    const QImage plain = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < plain.height(); ++y) {
        for (int x = 0; x < plain.width(); ++x) {
            const QColor pixel = plain.pixelColor(x, y);
            if (pixel.alpha() == 0)
                continue;
            c.maxAlpha = std::max(c.maxAlpha, pixel.alpha());
            ++c.covered;
            if (2 * pixel.alpha() >= tint.alpha())
                ++c.solid;
            // Unpremultiplying a faint edge pixel loses precision; judge the colour where it is solid.
            const int slack = pixel.alpha() >= 128 ? 2 : 255;
            // Channels differ by at most 255, so with the slack of 255 a faint pixel can never
            // count as off colour.
            if (std::abs(pixel.red() - tint.red()) > slack || std::abs(pixel.green() - tint.green()) > slack ||
                std::abs(pixel.blue() - tint.blue()) > slack)
                ++c.offColour;
        }
    }
    return c;
}

class SymbolImagesTest : public testing::Test {
protected:
    void SetUp() override { uitest::ensureGuiApplication(); }
};

TEST_F(SymbolImagesTest, EveryUsedSymbolDrawsInItsTint)
{
    const QColor tint = QColor::fromRgbF(0.2f, 0.6f, 0.9f);
    for (const char *name : usedSymbols) {
        SCOPED_TRACE(name);
        const QImage image = SymbolImages::render(QString::fromLatin1(name), QSize(24, 24), tint);
        ASSERT_EQ(image.size(), QSize(24, 24));
        const Coverage c = coverage(image, tint);
        // 12 of 576 pixels is about 2 percent, a floor that thin symbols can reach as well.
        EXPECT_GE(c.solid, 12);
        EXPECT_EQ(c.offColour, 0);
        // A symbol draws a shape, not a filled square.
        EXPECT_LT(c.covered, 24 * 24);
    }
}

TEST_F(SymbolImagesTest, TheTintsAlphaCarriesOverAndHighDensityDrawsMorePixels)
{
    const QColor faint = QColor::fromRgbF(1, 0.3f, 0.6f, 0.5f);
    const Coverage half = coverage(SymbolImages::render(QStringLiteral("lock.fill"), QSize(20, 20), faint), faint);
    // Equality checks both ways: no pixel is more opaque than the tint, and at least one reaches
    // its full alpha.
    EXPECT_EQ(half.maxAlpha, faint.alpha());
    EXPECT_EQ(half.offColour, 0);

    const QImage dense = SymbolImages::render(QStringLiteral("lock.fill"), QSize(20, 20), Qt::black, 2.0);
    EXPECT_EQ(dense.size(), QSize(40, 40));
    EXPECT_EQ(dense.deviceIndependentSize(), QSizeF(20, 20));
    const QImage plain = SymbolImages::render(QStringLiteral("lock.fill"), QSize(20, 20), Qt::black);
    // Twice the density gives four times the pixels; asking for more than three times leaves room
    // for rounding at the edges.
    EXPECT_GT(coverage(dense, Qt::black).solid, 3 * coverage(plain, Qt::black).solid);
}

QStringList capturedMessages;
// The handler is a plain function pointer and can hold no state, hence the list at namespace
// scope.
void capture(QtMsgType, const QMessageLogContext &, const QString &message)
{
    capturedMessages.append(message);
}

TEST_F(SymbolImagesTest, AnUnknownNameDrawsNothingAndSaysNothing)
{
    capturedMessages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(capture);
    // Near misses of "lock.fill": its beginning alone, another case, and a path. Only the exact
    // name may match.
    for (const QString &name : {QStringLiteral("no.such.symbol"), QString(), QStringLiteral("lock"),
                                QStringLiteral("Lock.fill"), QStringLiteral("../Symbols/lock-fill")}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(SymbolImages::contains(name));
        const QImage image = SymbolImages::render(name, QSize(24, 24), Qt::red);
        EXPECT_EQ(image.size(), QSize(24, 24));
        EXPECT_EQ(coverage(image, Qt::red).maxAlpha, 0);
    }
    // Restored before the final check, so that later messages go to the earlier handler again.
    qInstallMessageHandler(previous);
    EXPECT_TRUE(capturedMessages.isEmpty()) << capturedMessages.join(QLatin1Char('\n')).toStdString();
}

} // namespace
