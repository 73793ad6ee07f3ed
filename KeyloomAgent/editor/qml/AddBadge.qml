import QtQuick
import QtQuick.Controls.Basic
import KeyloomUI

// A card's button: "Add" in an accent ring, or a dim "In deck" once the item is on the deck.
Button {
    id: control
    objectName: "addButton"

    property bool isInDeck: false
    property bool isFull: false

    enabled: !isInDeck && !isFull
    text: isInDeck ? qsTr("In deck") : qsTr("Add")
    leftPadding: 14
    rightPadding: 14
    topPadding: 2
    bottomPadding: 2
    font: DeckTypography.uiSize(11, DeckTypography.Weight.Bold)

    contentItem: Text {
        text: control.text
        font: control.font
        color: control.isInDeck ? Qt.rgba(1, 1, 1, 0.45) : DeckBrandPalette.accent
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }

    background: ContinuousRectangle {
        radius: height / 2
        color: "transparent"
        borderWidth: 1.5
        borderColor: control.isInDeck ? Qt.rgba(1, 1, 1, 0.15) : DeckBrandPalette.accentWithOpacity(0.5)
    }
}
