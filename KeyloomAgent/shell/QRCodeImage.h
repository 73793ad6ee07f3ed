#pragma once

#include <QByteArray>
#include <QImage>
#include <QQuickPaintedItem>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace keyloom {

// The dark and light modules of one QR symbol, row by row, without its quiet zone.
struct QRCodeModules {
    int width = 0;      // modules per side
    QByteArray dark;    // width * width entries, 1 for a dark module

    bool isDark(int x, int y) const { return dark.at(y * width + x) != 0; }
    bool operator==(const QRCodeModules &) const = default;
};

namespace QRCodeImage {

// Light modules on each side of the symbol, as ISO/IEC 18004 asks.
inline constexpr int quietZoneModules = 4;

// The text's UTF-8 bytes at error-correction level M, upper and lower case kept; none for an empty text
// or one the encoder cannot take (too long for any symbol version).
std::optional<QRCodeModules> encode(const QString &text);

// The symbol with its quiet zone drawn into a square of `side` pixels: black and white only, every module
// the same whole number of pixels, centred, the rest white. None when a module would be under one pixel.
std::optional<QImage> render(const QRCodeModules &modules, int side);

// encode() then render().
std::optional<QImage> make(const QString &text, int side);

} // namespace QRCodeImage

// The pairing QR code as the menu shows it: the code on a white card over a glass backing, or, while there
// is no code to show, an empty glass square with a spinner. The code is drawn straight from the modules at
// the window's device pixels, so it stays sharp at any scale.
class PairingQRCodeView : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString qrString READ qrString WRITE setQrString NOTIFY qrStringChanged)

public:
    // With a code: the code's frame, the card's padding around it and the backing's padding around that.
    static constexpr int codeSide = 156;
    static constexpr int cardPadding = 12;
    static constexpr int backingPadding = 8;
    static constexpr int blockSide = codeSide + 2 * cardPadding + 2 * backingPadding;
    // Without a code.
    static constexpr int placeholderSide = 180;

    explicit PairingQRCodeView(QQuickItem *parent = nullptr);

    QString qrString() const { return m_qrString; }
    void setQrString(const QString &qrString);

    // Whether there is a code to show (otherwise the spinner square shows).
    bool hasCode() const { return m_modules.has_value(); }

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void qrStringChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    QSGNode *updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *data) override;

private:
    void paintCode(QPainter *painter, const QRectF &block);
    void paintPlaceholder(QPainter *painter, const QRectF &square);
    void updateSpinner();
    QPointF pixelAlignment() const;

    QString m_qrString;
    std::optional<QRCodeModules> m_modules;
    QTimer m_spinnerTimer;
    int m_spinnerPhase = 0;
    // The shift last given to the painted texture; read and written only while the GUI thread is held.
    QPointF m_appliedAlignment;
    QMetaObject::Connection m_frameWatch;
};

} // namespace keyloom
