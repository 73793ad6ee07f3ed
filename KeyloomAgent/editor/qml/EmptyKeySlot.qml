import QtQuick
import KeyloomUI

// A slot past the last key: a faint dashed outline, lit in the accent with a plus while a drag is over it.
// It has no action of its own; the slot cell around it takes the drop.
Item {
    id: slot
    objectName: "emptySlot"

    property bool isDropTarget: false
    readonly property real side: 82
    readonly property real cornerRadius: side * 0.224

    implicitWidth: side
    implicitHeight: outline.height + 8 + spacer.implicitHeight

    Item {
        id: outline
        anchors.horizontalCenter: parent.horizontalCenter
        width: slot.side
        height: slot.side

        // The accent glow under a drag.
        Repeater {
            model: slot.isDropTarget ? 3 : 0
            ContinuousRectangle {
                required property int index
                anchors.fill: parent
                anchors.margins: -(index + 1) * 4
                radius: slot.cornerRadius + (index + 1) * 4
                color: DeckBrandPalette.accentWithOpacity(0.07 - index * 0.02)
            }
        }
        ContinuousRectangle {
            objectName: "emptyFill"
            anchors.fill: parent
            radius: slot.cornerRadius
            color: slot.isDropTarget ? DeckBrandPalette.accentWithOpacity(0.09) : "transparent"
        }
        // Painted rather than a Shape: the software renderer draws shapes past a scrolling grid's clip.
        Canvas {
            id: dashes
            objectName: "emptyOutline"
            anchors.fill: parent
            readonly property color stroke: slot.isDropTarget ? DeckBrandPalette.accentWithOpacity(0.95)
                                                              : Qt.rgba(1, 1, 1, 0.13)
            onStrokeChanged: requestPaint()
            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                ctx.strokeStyle = stroke
                ctx.lineWidth = 1.5
                // 5 points on, 5 off.
                ctx.setLineDash([5, 5])
                // Along the inside edge: the line's centre half a width in.
                const inset = 0.75
                ctx.beginPath()
                ctx.roundedRect(inset, inset, width - 2 * inset, height - 2 * inset,
                                slot.cornerRadius - inset, slot.cornerRadius - inset)
                ctx.stroke()
            }
        }
        SymbolImage {
            objectName: "emptyPlus"
            anchors.centerIn: parent
            visible: slot.isDropTarget
            width: 22
            height: 22
            name: "plus"
            color: DeckBrandPalette.accent
        }
    }

    // Stands where a key has its label.
    Text {
        id: spacer
        anchors.horizontalCenter: parent.horizontalCenter
        y: outline.height + 8
        text: " "
        font: DeckTypography.uiSize(9, DeckTypography.Weight.Regular)
    }
}
