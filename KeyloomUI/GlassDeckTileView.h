#pragma once

#include "KeyloomUI/GlassKeyFacePainter.h"
#include "KeyloomUI/TileAppearance.h"

#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QTimer>
#include <QVariantAnimation>

#include <atomic>
#include <QtQml/qqmlregistration.h>

namespace keyloom {

class GlassKeyCanvas;

// One deck key: the dark glass face with its icon, the label underneath, the accent glow and the
// press, launch and success overlays, drawn with QPainter (the same on every scene graph renderer).
// The item's implicit size is the key's; shadows and glows are drawn past it. A press springs in and the
// success mark grows in, unless the desktop asks for reduced motion.
class GlassDeckTileView : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(keyloom::TileAppearance appearance READ appearance WRITE setAppearance NOTIFY lookChanged)
    Q_PROPERTY(QString displayLabel READ displayLabel WRITE setDisplayLabel NOTIFY lookChanged)
    // Reset: the default side of 72.
    Q_PROPERTY(qreal tileFaceSize READ tileFaceSize WRITE setTileFaceSize RESET resetTileFaceSize NOTIFY lookChanged)
    Q_PROPERTY(QImage macIcon READ macIcon WRITE setMacIcon NOTIFY lookChanged)
    Q_PROPERTY(QString iconSymbol READ iconSymbol WRITE setIconSymbol NOTIFY lookChanged)
    Q_PROPERTY(bool isRunning READ isRunning WRITE setIsRunning NOTIFY lookChanged)
    Q_PROPERTY(bool isLaunching READ isLaunching WRITE setIsLaunching NOTIFY lookChanged)
    Q_PROPERTY(bool didSucceed READ didSucceed WRITE setDidSucceed NOTIFY lookChanged)
    Q_PROPERTY(bool isLive READ isLive WRITE setIsLive NOTIFY lookChanged)
    Q_PROPERTY(QColor labelColor READ labelColor WRITE setLabelColor NOTIFY lookChanged)
    Q_PROPERTY(QColor labelMutedColor READ labelMutedColor WRITE setLabelMutedColor NOTIFY lookChanged)
    Q_PROPERTY(bool showsLabel READ showsLabel WRITE setShowsLabel NOTIFY lookChanged)
    Q_PROPERTY(bool showsRunningDot READ showsRunningDot WRITE setShowsRunningDot NOTIFY lookChanged)
    // Set by a host that presses keys; nothing in the editor does.
    Q_PROPERTY(bool isPressed READ isPressed WRITE setIsPressed NOTIFY lookChanged)

public:
    explicit GlassDeckTileView(QQuickItem *parent = nullptr);
    ~GlassDeckTileView() override;

    const GlassKeyFaceInputs &inputs() const { return m_inputs; }

    TileAppearance appearance() const { return m_inputs.appearance; }
    void setAppearance(const TileAppearance &appearance);
    QString displayLabel() const { return m_inputs.displayLabel; }
    void setDisplayLabel(const QString &label);
    qreal tileFaceSize() const { return m_inputs.tileFaceSize.value_or(GlassKeyFaceGeometry::defaultSide); }
    void setTileFaceSize(qreal side);
    void resetTileFaceSize();
    QImage macIcon() const { return m_inputs.macIcon; }
    void setMacIcon(const QImage &icon);
    QString iconSymbol() const { return m_inputs.iconSymbol; }
    void setIconSymbol(const QString &name);
    bool isRunning() const { return m_inputs.isRunning; }
    void setIsRunning(bool on);
    bool isLaunching() const { return m_inputs.isLaunching; }
    void setIsLaunching(bool on);
    bool didSucceed() const { return m_inputs.didSucceed; }
    void setDidSucceed(bool on);
    bool isLive() const { return m_inputs.isLive; }
    void setIsLive(bool on);
    QColor labelColor() const { return m_inputs.labelColor; }
    void setLabelColor(const QColor &colour);
    QColor labelMutedColor() const { return m_inputs.labelMutedColor; }
    void setLabelMutedColor(const QColor &colour);
    bool showsLabel() const { return m_inputs.showsLabel; }
    void setShowsLabel(bool on);
    bool showsRunningDot() const { return m_inputs.showsRunningDot; }
    void setShowsRunningDot(bool on);
    bool isPressed() const { return m_isPressed; }
    void setIsPressed(bool on);

    void paintCanvas(QPainter *painter, qreal devicePixelRatio);

    // How many faces are being drawn in the background now.
    static int facesInProgress();
    // Until none is: what ends without the application object (a test) waits here first.
    static void waitForBackgroundFaces();

Q_SIGNALS:
    void lookChanged();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    template <typename T>
    void assign(T &field, const T &value);
    void changed();
    void animate(QVariantAnimation &animation, qreal &amount, qreal target);
    void updateSpinner();
    void drawInBackground(const QByteArray &key, const QSizeF &canvas, const QSize &pixels, qreal ratio);
    static QImage drawFace(const GlassKeyFaceInputs &inputs, const GlassKeyFaceMotion &motion, const QSizeF &canvas,
                           const QSize &pixels, const QSizeF &itemSize, qreal ratio);

    static std::atomic<int> s_facesInProgress;

    GlassKeyFaceInputs m_inputs;
    GlassKeyFaceMotion m_motion;
    bool m_isPressed = false;
    GlassKeyCanvas *m_canvas = nullptr;
    QVariantAnimation m_pressAnimation;
    QVariantAnimation m_successAnimation;
    QTimer m_spinner;
    // The face drawn last, and the look being drawn in the background, if any.
    QImage m_shownFace;
    QByteArray m_pendingKey;
};

} // namespace keyloom
