import QtQuick
import QtQuick.Controls.Basic
import KeyloomUI

// The minus badge on a key's top-left corner: the only way to take a key off the deck.
AbstractButton {
    id: badge
    objectName: "removeButton"

    implicitWidth: 22
    implicitHeight: 22
    padding: 0
    focusPolicy: Qt.NoFocus
    Accessible.name: qsTr("Remove key")
    ToolTip.text: qsTr("Remove key")
    ToolTip.visible: hovered
    ToolTip.delay: 700

    background: null
    contentItem: Item {
        // A soft shadow half a point below the disc.
        Rectangle {
            x: (parent.width - width) / 2
            y: (parent.height - height) / 2 + 0.5
            width: 19.5
            height: 19.5
            radius: width / 2
            color: Qt.rgba(0, 0, 0, 0.2)
        }
        Rectangle {
            anchors.centerIn: parent
            width: 18
            height: 18
            radius: 9
            color: Qt.rgba(0.52, 0.52, 0.52, 1)
        }
        SymbolImage {
            anchors.centerIn: parent
            width: 9
            height: 9
            name: "minus"
            color: Qt.rgba(0.18, 0.18, 0.18, 1)
        }
    }
}
