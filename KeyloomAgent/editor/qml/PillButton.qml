import QtQuick
import QtQuick.Controls.Basic
import KeyloomUI

// The editor's capsule button: "primary" a filled accent capsule for the main action, "secondary" a glass
// capsule for the others.
Button {
    id: control

    property string kind: "secondary"
    readonly property bool primary: kind === "primary"

    leftPadding: 20
    rightPadding: 20
    topPadding: 7
    bottomPadding: 7
    font: DeckTypography.uiSize(13, DeckTypography.Weight.Semibold)
    opacity: down ? 0.7 : 1

    contentItem: Text {
        text: control.text
        font: control.font
        color: control.primary ? DeckBrandPalette.ink : Qt.rgba(1, 1, 1, 0.8)
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Item {
        implicitHeight: 30
        // The accent glow under a primary pill, without a blur: two widening veils below it.
        Repeater {
            model: control.primary ? 2 : 0
            ContinuousRectangle {
                x: -2 * (index + 1)
                y: 3 - (index + 1)
                width: control.background.width + 4 * (index + 1)
                height: control.background.height + 2 * (index + 1)
                radius: height / 2
                color: DeckBrandPalette.accentWithOpacity(0.12)
            }
        }
        ContinuousRectangle {
            anchors.fill: parent
            visible: control.primary
            radius: height / 2
            color: DeckBrandPalette.accent
        }
        GlassSurface {
            anchors.fill: parent
            visible: !control.primary
            radius: height / 2
            dark: true
        }
    }
}
