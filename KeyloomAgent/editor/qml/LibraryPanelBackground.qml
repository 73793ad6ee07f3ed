import QtQuick
import KeyloomUI

// Behind the whole library column: glass at radius 22 with the cards' faint rim, on a soft shadow.
Item {
    // The shadow without a blur: veils that widen and fade below the panel.
    Repeater {
        model: 6
        ContinuousRectangle {
            readonly property real spread: (index + 1) * 4
            x: -spread / 2
            y: 12 - spread / 2
            width: parent.width + spread
            height: parent.height + spread
            radius: 22 + spread / 2
            color: Qt.rgba(0, 0, 0, 0.35 / 6)
        }
    }
    GlassSurface {
        anchors.fill: parent
        radius: 22
        dark: true
    }
    ContinuousRectangle {
        anchors.fill: parent
        radius: 22
        color: "transparent"
        borderColor: Qt.rgba(1, 1, 1, 0.07)
        borderWidth: 1
    }
}
