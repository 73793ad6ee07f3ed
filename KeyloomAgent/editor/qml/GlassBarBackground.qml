import QtQuick
import KeyloomUI

// Behind the tab bar and the category picker: a glass capsule with a faint rim.
Item {
    GlassSurface {
        anchors.fill: parent
        radius: height / 2
        dark: true
    }
    ContinuousRectangle {
        anchors.fill: parent
        radius: height / 2
        color: "transparent"
        borderColor: Qt.rgba(1, 1, 1, 0.1)
        borderWidth: 1
    }
}
