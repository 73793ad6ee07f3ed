/*
 * A QML item that paints one shape from four properties. Each setter goes through assign, which
 * stores a changed value, schedules a repaint and emits the change signal; paint then reads the
 * fields.
 */
#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace keyloom {

// A rounded rectangle with continuous corners, filled and optionally stroked along its inside edge.
class ContinuousRectangle : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY appearanceChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY appearanceChanged)
    Q_PROPERTY(QColor borderColor READ borderColor WRITE setBorderColor NOTIFY appearanceChanged)
    Q_PROPERTY(qreal borderWidth READ borderWidth WRITE setBorderWidth NOTIFY appearanceChanged)

public:
    explicit ContinuousRectangle(QQuickItem *parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);
    QColor borderColor() const { return m_borderColor; }
    void setBorderColor(const QColor &color);
    qreal borderWidth() const { return m_borderWidth; }
    void setBorderWidth(qreal width);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    // Shared by all four properties, so a change to one makes QML bindings on the others
    // re-evaluate too.
    void appearanceChanged();

private:
    // Defined in the .cpp, where the setters use it. An equal value returns early, with no repaint
    // and no signal.
    template <typename T>
    void assign(T &field, const T &value);

    QColor m_color = Qt::white;
    qreal m_radius = 0;
    QColor m_borderColor = Qt::transparent;
    // Zero or less draws no stroke, whatever the border colour.
    qreal m_borderWidth = 0;
};

} // namespace keyloom
