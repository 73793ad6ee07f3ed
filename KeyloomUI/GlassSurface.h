#pragma once

#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace keyloom {

// The glass material in a continuous rounded rectangle, drawn without a blur (the software renderer has
// none): a translucent tint, a sheen that fades down from the top, and a bright edge. `regular` glass
// veils what lies behind it; `clear` glass barely tints it. Increased contrast makes the tint nearly
// opaque and the edge solid. GlassPanel.qml gives the desktop's appearance as the default.
class GlassSurface : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY lookChanged)
    Q_PROPERTY(Variant variant READ variant WRITE setVariant NOTIFY lookChanged)
    Q_PROPERTY(bool dark READ isDark WRITE setDark NOTIFY lookChanged)
    Q_PROPERTY(bool increasedContrast READ increasedContrast WRITE setIncreasedContrast NOTIFY lookChanged)

public:
    enum class Variant { Regular, Clear };
    Q_ENUM(Variant)

    explicit GlassSurface(QQuickItem *parent = nullptr);

    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);
    Variant variant() const { return m_variant; }
    void setVariant(Variant variant);
    bool isDark() const { return m_dark; }
    void setDark(bool dark);
    bool increasedContrast() const { return m_increasedContrast; }
    void setIncreasedContrast(bool on);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void lookChanged();

private:
    template <typename T>
    void assign(T &field, const T &value);

    qreal m_radius = 0;
    Variant m_variant = Variant::Regular;
    bool m_dark = false;
    bool m_increasedContrast = false;
};

// The same glass drawn by any painter (a painted item that holds glass among other things).
void paintGlass(QPainter *painter, const QRectF &bounds, qreal radius, GlassSurface::Variant variant, bool dark,
                bool increasedContrast);

} // namespace keyloom
