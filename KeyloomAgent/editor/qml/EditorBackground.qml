import QtQuick
import KeyloomUI

// Behind the whole editor window: a dark vertical gradient with a faint accent glow up and to the right.
Item {
    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.rgba(0.1, 0.1, 0.12, 1) }
            GradientStop { position: 1; color: Qt.rgba(0.06, 0.06, 0.08, 1) }
        }
    }
    // A radial gradient of radius 620 centred at 70 % across and 15 % down.
    Canvas {
        anchors.fill: parent
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            const cx = width * 0.7
            const cy = height * 0.15
            const glow = ctx.createRadialGradient(cx, cy, 0, cx, cy, 620)
            const accent = DeckBrandPalette.accent
            glow.addColorStop(0, Qt.rgba(accent.r, accent.g, accent.b, 0.08))
            glow.addColorStop(1, Qt.rgba(accent.r, accent.g, accent.b, 0))
            ctx.fillStyle = glow
            ctx.fillRect(0, 0, width, height)
        }
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
    }
}
