#pragma once

// Reading the pairing QR code back from images: zbarimg for the text, the pixels for its sharpness.
#include "KeyloomAgent/shell/QRCodeImage.h"
#include "protocol/PairingQRPayload.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <ostream>
#include <vector>

// Where gtest looks for it (QString is in the global namespace).
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace keyloom::testing {

inline const QString kCode = QStringLiteral("q3-_Zx0aBcDeFgHiJkLmNoPqRsTuVwXyZ0123456789");
inline const QString kLongName = QStringLiteral("Åsa Ødegård’s Überraschungs-Rechner – Çağrı Żółć Ñandú Škoda ΩΣ");

inline QString pairingText(const QString &computerName)
{
    return PairingQRPayload(computerName, kCode).url().value();
}

// Every symbol zbarimg finds in the image, one text each; an empty list when it finds none.
inline QStringList decode(const QImage &image)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("code.png"));
    if (!image.save(path))
        return {QStringLiteral("<image not saved>")};
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), path});
    if (!zbar.waitForFinished(20000))
        return {QStringLiteral("<zbarimg did not run: %1>").arg(zbar.errorString())};
    QString out = QString::fromUtf8(zbar.readAllStandardOutput());
    if (out.endsWith(QLatin1Char('\n')))
        out.chop(1);
    return out.isEmpty() ? QStringList() : out.split(QLatin1Char('\n'));
}

inline QSet<QRgb> coloursIn(const QImage &image, const QRect &area)
{
    QSet<QRgb> colours;
    const QImage part = image.copy(area).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < part.height(); ++y)
        for (int x = 0; x < part.width(); ++x)
            colours.insert(part.pixel(x, y));
    return colours;
}

// The error-correction level written in the symbol's format information (the copy beside the top-left
// finder; bit 0 at column 8, row 0): L, M, Q or H.
inline char errorCorrectionLevel(const QRCodeModules &modules)
{
    const QPoint bitPlaces[15] = {{8, 0}, {8, 1}, {8, 2}, {8, 3}, {8, 4}, {8, 5}, {8, 7}, {8, 8},
                                  {7, 8}, {5, 8}, {4, 8}, {3, 8}, {2, 8}, {1, 8}, {0, 8}};
    int format = 0;
    for (int bit = 0; bit < 15; ++bit)
        format |= int(modules.isDark(bitPlaces[bit].x(), bitPlaces[bit].y())) << bit;
    return "MLHQ"[((format ^ 0x5412) >> 13) & 3];
}

// The largest whole number of pixels per module with which the symbol and its 4-module quiet zone fit
// the side.
inline int moduleSize(const QString &text, int side)
{
    return side / (QRCodeImage::encode(text).value().width + 8);
}

// Whether every module in the area is `module` pixels across: each run of one colour between two changes
// of colour, along every row, is a multiple of it, and the shortest is it.
inline bool modulesAre(int module, const QImage &image, const QRect &area)
{
    std::vector<int> runs;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        int runStart = -1;
        for (int x = area.left() + 1; x <= area.right(); ++x) {
            if (image.pixel(x, y) == image.pixel(x - 1, y))
                continue;
            if (runStart >= 0)
                runs.push_back(x - runStart);
            runStart = x;
        }
    }
    return !runs.empty() && *std::min_element(runs.begin(), runs.end()) == module &&
           std::all_of(runs.begin(), runs.end(), [module](int run) { return run % module == 0; });
}

inline const QSet<QRgb> blackAndWhite = {qRgb(0, 0, 0), qRgb(255, 255, 255)};

// The view as the menu shows it: from QML, in a window, at a position between pixels, over a dark
// backdrop; the code's frame is at 42.5, 42.5, 156 x 156. With `moveAfterFirstFrame` (under a pixel), the
// view's parent is moved by it once the first frame is drawn, and the grab shows the frame after that.
inline QImage grabInWindow(const QString &text, QPointF moveAfterFirstFrame = {})
{
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import KeyloomShell
        Item {
            width: 241; height: 241
            property alias qrString: code.qrString
            Rectangle { anchors.fill: parent; color: "#2b3a4a" }
            Item {
                objectName: "holder"
                PairingQRCodeView { id: code; x: 22.5; y: 22.5 }
            }
        }
    )",
                      QUrl());
    std::unique_ptr<QObject> root(component.create());
    if (!root)
        return {};
    root->setProperty("qrString", text);
    QQuickWindow window;
    window.resize(241, 241);
    qobject_cast<QQuickItem *>(root.get())->setParentItem(window.contentItem());
    window.show();
    // Drawn on screen, so a later grab shows the scene graph as it was kept, not one built afresh.
    const QDeadlineTimer deadline(10000);
    while (!window.isExposed() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QImage grab = window.grabWindow();
    if (moveAfterFirstFrame.isNull())
        return grab;
    auto *holder = root->findChild<QQuickItem *>(QStringLiteral("holder"));
    int frames = 0;
    // Emitted on the render thread; counted on this one.
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&frames] { ++frames; });
    holder->setPosition(holder->position() + moveAfterFirstFrame);
    // A frame drawn the ordinary way, as the screen shows it; a grab alone draws no such frame.
    const QDeadlineTimer frameDeadline(10000);
    while (frames == 0 && !frameDeadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return window.grabWindow();
}

// Inside the code's frame of a grab, a pixel in from each edge (the frame's edge falls between pixels).
inline QRect codeFrameIn(const QImage &grab)
{
    const qreal scale = grab.width() / 241.0;
    return QRect(qRound(42.5 * scale) + 1, qRound(42.5 * scale) + 1, qRound(156 * scale) - 2, qRound(156 * scale) - 2);
}

} // namespace keyloom::testing
