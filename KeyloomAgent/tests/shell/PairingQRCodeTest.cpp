/*
 * Tests the pairing code first as a bare image made from a text, then as PairingQRCodeView paints
 * it, and last in a real window. A drawn code is judged the same way at each level: its area holds
 * nothing but black and white, its modules have the size worked out for that text and width, and
 * decoding gives the text back. The fixture makes sure an application exists before any test body
 * runs. Texts that give no code must lead to the glass square instead.
 */
#include "KeyloomAgent/shell/QRCodeImage.h"
#include "KeyloomAgent/tests/shell/QRCodeReading.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPainter>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(KeyloomShellPlugin)

using namespace keyloom;
using namespace keyloom::testing;

namespace {

// The application keeps using argc and argv, hence the statics, and it is left alive for the tests
// that follow.
void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "PairingQRCodeTest";
    static char *argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
}

// Neither black nor white, so a backdrop pixel showing through the code's area fails the
// two-colour check.
const QColor backdrop(0x2b, 0x3a, 0x4a);

// The view painted as a window would at the scale, over a dark backdrop.
QImage paintAtScale(PairingQRCodeView &view, qreal scale)
{
    QImage canvas(qRound(view.width() * scale), qRound(view.height() * scale), QImage::Format_ARGB32);
    canvas.fill(backdrop);
    QPainter painter(&canvas);
    painter.scale(scale, scale);
    view.paint(&painter);
    return canvas;
}

class PairingQRCodeTest : public ::testing::Test {
protected:
    void SetUp() override { ensureApplication(); }
};

} // namespace

TEST_F(PairingQRCodeTest, TheCodeReadsBackAsExactlyItsTextInTwoColours)
{
    ASSERT_EQ(kLongName.size(), 63);
    struct Row {
        const char *name;
        QString text;
    };
    const Row rows[] = {
        {"short computer name", pairingText(QStringLiteral("Den"))},
        {"63 characters with non-ASCII letters", pairingText(kLongName)},
        {"UTF-8 text, not a URL", QStringLiteral("Zürich · 東京 — naïve Café")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<QImage> image = QRCodeImage::make(row.text, 180);
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->size(), QSize(180, 180));
        EXPECT_EQ(coloursIn(*image, image->rect()), blackAndWhite);
        EXPECT_TRUE(modulesAre(moduleSize(row.text, 180), *image, image->rect()));
        EXPECT_EQ(decode(*image), QStringList{row.text});
        // The same text and size must give an identical image each time.
        EXPECT_EQ(QRCodeImage::make(row.text, 180), image);
        EXPECT_EQ(errorCorrectionLevel(QRCodeImage::encode(row.text).value()), 'M');
    }
}

TEST_F(PairingQRCodeTest, TheViewDrawsTheCodeOnWholeDevicePixelsAtEveryScale)
{
    PairingQRCodeView view;
    view.setQrString(pairingText(kLongName));
    ASSERT_TRUE(view.hasCode());
    EXPECT_EQ(QSizeF(view.implicitWidth(), view.implicitHeight()), QSizeF(196, 196));
    view.setSize(QSizeF(196, 196));

    // With 1.5 the card starts at 12 + 6 = 18 and is 258 pixels wide, and the code's share of it
    // is 234. The fractional scales are where edges could fall between pixels.
    for (const qreal scale : {1.0, 1.5, 2.0, 1.25}) {
        SCOPED_TRACE(scale);
        const QImage canvas = paintAtScale(view, scale);
        // The card's padding and the code's frame: 12 + 156 + 12 points inside the 8-point glass edge.
        const auto device = [scale](int points) { return qRound(points * scale); };
        const QRect card(device(8) + device(4), device(8) + device(4), device(172), device(172));
        EXPECT_EQ(coloursIn(canvas, card), blackAndWhite);
        EXPECT_TRUE(modulesAre(moduleSize(view.qrString(), device(156)), canvas, card));
        EXPECT_EQ(decode(canvas), QStringList{view.qrString()});
    }
}

TEST_F(PairingQRCodeTest, WithoutACodeTheGlassSquareWithItsSpinnerShows)
{
    struct Row {
        const char *name;
        QString text;
    };
    const Row rows[] = {
        {"empty text", QString()},
        {"text too long for any symbol", QString(3000, QLatin1Char('x'))},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        PairingQRCodeView view;
        // Sets a valid code first, so that each row also shows that the old code is dropped and
        // the size shrinks from 196 to 180.
        view.setQrString(pairingText(QStringLiteral("Den")));
        view.setQrString(row.text);
        EXPECT_FALSE(view.hasCode());
        EXPECT_EQ(QSizeF(view.implicitWidth(), view.implicitHeight()), QSizeF(180, 180));
        view.setSize(QSizeF(180, 180));
        const QImage canvas = paintAtScale(view, 1);
        EXPECT_TRUE(decode(canvas).isEmpty());
        // No white card: the backdrop only shows through the glass.
        EXPECT_FALSE(coloursIn(canvas, canvas.rect()).contains(qRgb(255, 255, 255)));
        // The middle is at (90, 90), so this compares a point 9 pixels above it with plain glass
        // 30 pixels above it.
        EXPECT_NE(canvas.pixel(90, 81), canvas.pixel(90, 60)) << "a spinner's spoke above the middle";
    }
}

TEST_F(PairingQRCodeTest, OnlyANewTextRedrawsTheCode)
{
    PairingQRCodeView view;
    int changes = 0;
    QObject::connect(&view, &PairingQRCodeView::qrStringChanged, [&changes] { ++changes; });
    view.setQrString(pairingText(QStringLiteral("Den")));
    view.setQrString(pairingText(QStringLiteral("Den")));
    // Setting the same text again must stay silent, so two calls count as one change.
    EXPECT_EQ(changes, 1);
    view.setQrString(pairingText(QStringLiteral("Studio")));
    EXPECT_EQ(changes, 2);
}

// As the menu shows it, on the offscreen platform's software renderer.
TEST_F(PairingQRCodeTest, InAWindowTheCodeStaysSharpAndReadable)
{
    const QString text = pairingText(kLongName);
    const QImage grab = grabInWindow(text);
    ASSERT_FALSE(grab.isNull());
    const QRect frame = codeFrameIn(grab);
    EXPECT_EQ(coloursIn(grab, frame), blackAndWhite);
    // Scales the code's 156 points by the grab's width against 241 points: a grab 241 pixels wide
    // gives 156, one of 482 gives 312.
    EXPECT_TRUE(modulesAre(moduleSize(text, qRound(156 * grab.width() / 241.0)), grab, frame));
    EXPECT_EQ(decode(grab), QStringList{text});
}
