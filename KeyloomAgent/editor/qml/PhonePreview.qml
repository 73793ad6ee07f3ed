import QtQuick
import QtQuick.Controls.Basic
import KeyloomUI

// The live preview of the edited deck: a phone whose screen shows the deck's name, whether it is saved,
// and its keys in three columns, one cell per row of the controller's slot model. About half the slots
// fit on the screen, so the grid scrolls by itself while a drag rests near its top or bottom edge.
Item {
    id: root
    objectName: "phonePreview"

    // The DeckEditorController.
    required property var controller

    readonly property bool syncIsLive: !controller.hasUnsavedChanges
    readonly property string syncLabel: controller.hasUnsavedChanges ? qsTr("Unsaved") : qsTr("Synced")
    readonly property color statusColour: syncIsLive ? Qt.rgba(0.19, 0.82, 0.35, 1) : Qt.rgba(0.98, 0.72, 0.2, 1)
    readonly property real keySide: 82
    // How deep into the grid, from its top or bottom edge, a drag starts it scrolling.
    readonly property real autoScrollBand: 44
    // Points per step at the very edge; less further in.
    readonly property real autoScrollStep: 14

    implicitWidth: 356
    implicitHeight: 700

    ContinuousRectangle {
        objectName: "phoneBody"
        anchors.fill: parent
        radius: 56
        color: Qt.rgba(0.094, 0.094, 0.11, 1)
        borderColor: Qt.rgba(0.267, 0.267, 0.298, 1)
        borderWidth: 3
    }

    Item {
        id: screen
        objectName: "phoneScreen"
        anchors.fill: parent
        anchors.margins: 10

        Rectangle {
            anchors.fill: parent
            radius: 46
            gradient: Gradient {
                GradientStop { position: 0; color: Qt.rgba(0.067, 0.067, 0.082, 1) }
                GradientStop { position: 1; color: Qt.rgba(0.047, 0.047, 0.059, 1) }
            }
        }

        Item {
            id: header
            objectName: "previewHeader"
            width: parent.width
            height: 58 + Math.max(deckName.height, status.height) + 6

            Text {
                id: deckName
                objectName: "previewDeckName"
                x: 22
                y: 58
                width: Math.max(0, status.x - 8 - x)
                text: root.controller.deckName
                textFormat: Text.PlainText
                font: DeckTypography.displaySize(24, DeckTypography.Weight.Heavy)
                color: "white"
                maximumLineCount: 1
                elide: Text.ElideRight
            }
            Row {
                id: status
                objectName: "previewStatus"
                x: header.width - 22 - width
                // On the name's first baseline.
                y: deckName.y + deckName.baselineOffset - statusText.baselineOffset
                spacing: 4

                Item {
                    width: 6
                    height: statusText.height
                    Rectangle {
                        anchors.centerIn: parent
                        width: 10
                        height: 10
                        radius: 5
                        color: Qt.rgba(root.statusColour.r, root.statusColour.g, root.statusColour.b, 0.25)
                    }
                    Rectangle {
                        objectName: "previewStatusDot"
                        anchors.centerIn: parent
                        width: 6
                        height: 6
                        radius: 3
                        color: root.statusColour
                    }
                }
                Text {
                    id: statusText
                    objectName: "previewStatusText"
                    text: root.syncLabel
                    font: DeckTypography.uiSize(10, DeckTypography.Weight.Medium)
                    color: root.statusColour
                }
            }
        }

        GridView {
            id: grid
            objectName: "previewGrid"
            // Three columns of 82 with 15 between them, centred; rows 24 apart.
            readonly property real contentWidthUsed: 3 * root.keySide + 2 * 15
            x: (parent.width - contentWidthUsed) / 2
            y: header.height
            width: contentWidthUsed + 15
            height: parent.height - y - 24
            clip: true
            cellWidth: root.keySide + 15
            cellHeight: 110 + 24
            topMargin: 14
            bottomMargin: 20 - 24
            boundsBehavior: Flickable.StopAtBounds
            interactive: true
            model: root.controller.slotModel
            ScrollIndicator.vertical: ScrollIndicator { objectName: "previewScrollIndicator" }

            readonly property real minContentY: originY - topMargin
            readonly property real maxContentY: Math.max(minContentY, originY + contentHeight + bottomMargin - height)
            // -1 up, 1 down, 0 still; and how hard, 0 to 1.
            property int scrollDirection: 0
            property real scrollStrength: 0

            function scrollBy(delta) {
                contentY = Math.min(maxContentY, Math.max(minContentY, contentY + delta))
            }

            delegate: PreviewKeyCell {
                controller: root.controller
            }

            Timer {
                objectName: "autoScrollTimer"
                interval: 16
                repeat: true
                running: grid.scrollDirection !== 0
                onTriggered: grid.scrollBy(grid.scrollDirection * Math.max(2, root.autoScrollStep * grid.scrollStrength))
            }
        }

        // The bands along the grid's top and bottom edges: while a drag is in one, the grid scrolls. A
        // band covers slots, so it also stands in for the slot under the pointer: it marks it and takes
        // the drop for it.
        Repeater {
            id: bands
            model: [{ name: "autoScrollTop", direction: -1 }, { name: "autoScrollBottom", direction: 1 }]
            DropArea {
                id: band
                required property var modelData
                readonly property int direction: modelData.direction
                property int targetSlot: -1
                objectName: modelData.name
                x: grid.x
                y: direction < 0 ? grid.y : grid.y + grid.height - height
                width: grid.width
                height: root.autoScrollBand
                keys: ["text/plain"]

                function slotAt(px, py) {
                    const p = mapToItem(grid.contentItem, px, py)
                    const i = grid.indexAt(p.x, p.y)
                    if (i < 0)
                        return -1
                    const cell = grid.itemAtIndex(i)
                    const local = cell ? cell.mapFromItem(grid.contentItem, p.x, p.y) : p
                    return cell && local.x >= 0 && local.x < cell.width && local.y >= 0 && local.y < cell.height ? i : -1
                }
                function follow(px, py) {
                    const depth = direction < 0 ? height - py : py
                    grid.scrollStrength = Math.min(1, Math.max(0, depth / height))
                    grid.scrollDirection = direction
                    const slot = slotAt(px, py)
                    if (slot === targetSlot)
                        return
                    if (targetSlot >= 0)
                        root.controller.setDropTarget(targetSlot, false)
                    targetSlot = slot
                    if (slot >= 0)
                        root.controller.setDropTarget(slot, true)
                }
                function leave() {
                    if (grid.scrollDirection === direction)
                        grid.scrollDirection = 0
                    if (targetSlot >= 0)
                        root.controller.setDropTarget(targetSlot, false)
                    targetSlot = -1
                }

                onEntered: drag => follow(drag.x, drag.y)
                onPositionChanged: drag => follow(drag.x, drag.y)
                onExited: leave()
                onDropped: drop => {
                    const slot = slotAt(drop.x, drop.y)
                    targetSlot = -1
                    if (grid.scrollDirection === direction)
                        grid.scrollDirection = 0
                    const payload = drop.source && drop.source.dragPayload ? String(drop.source.dragPayload) : ""
                    if (slot >= 0 && root.controller.handleDrop(payload === "" ? [] : [payload], slot))
                        drop.accept()
                    else
                        drop.accepted = false
                }
            }
        }
        // The grid's slots scroll on under the band: the slot under a resting pointer changes too.
        Connections {
            target: grid
            function onContentYChanged() {
                for (let i = 0; i < bands.count; ++i) {
                    const band = bands.itemAt(i)
                    if (band && band.containsDrag)
                        band.follow(band.drag.x, band.drag.y)
                }
            }
        }
    }

    ContinuousRectangle {
        objectName: "notch"
        anchors.horizontalCenter: parent.horizontalCenter
        y: 22
        width: 106
        height: 30
        radius: 15
        color: "black"
    }
}
