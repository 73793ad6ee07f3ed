import QtQuick
import KeyloomUI

// A small section caption in capitals, letter-spaced, in dim white.
Text {
    font: DeckTypography.uiSize(11, DeckTypography.Weight.Bold)
    color: Qt.rgba(1, 1, 1, 0.45)
    Component.onCompleted: {
        font.letterSpacing = 0.8
        font.capitalization = Font.AllUppercase
    }
}
