import QtQuick
import KeyloomUI

// One library item as a card: its icon (an image, else a tinted symbol), its title and the Add badge, on
// the glass chrome. Dragging the card offers `dragPayload` to the phone preview's slots; the drop target
// reads it from the drag source. Clicking the card itself does nothing.
Item {
    id: card
    objectName: "libraryCard"

    // The DeckEditorController: a drag raises its drag flag.
    required property var controller
    property string title
    property string subtitle
    property int titleLines: 1
    // A QML image source; empty: the symbol is drawn.
    property string iconSource
    property string symbolName
    property color symbolColor: DeckBrandPalette.accent
    property bool isInDeck: false
    property bool isFull: false
    property string dragPayload
    // What a drop target filters the library's drags by.
    readonly property var dragKeys: ["text/plain"]
    readonly property alias dragging: proxy.dragging

    signal add()

    implicitWidth: 120
    implicitHeight: content.implicitHeight + 26
    opacity: isInDeck ? 0.6 : 1

    MouseArea {
        id: dragArea
        objectName: "cardDragArea"
        anchors.fill: parent
        drag.target: proxy
        drag.threshold: 4
        // A drag that starts on a card moves the card, never the grid under it.
        preventStealing: true

        property bool moving: drag.active
        onMovingChanged: {
            if (!moving)
                return
            proxy.dragging = true
            if (!card.controller.isDeckDragActive)
                card.controller.isDeckDragActive = true
        }
        onPressed: mouse => {
            proxy.Drag.hotSpot.x = mouse.x
            proxy.Drag.hotSpot.y = mouse.y
        }
        onReleased: card.endDrag(true)
        onCanceled: card.endDrag(false)
    }

    function endDrag(drop) {
        if (!proxy.dragging)
            return
        if (drop)
            proxy.Drag.drop()
        proxy.dragging = false
        controller.isDeckDragActive = false
    }

    Item {
        id: face
        anchors.fill: parent

        GlassSurface {
            anchors.fill: parent
            radius: 16
            dark: true
        }
        ContinuousRectangle {
            anchors.fill: parent
            radius: 16
            color: "transparent"
            borderColor: Qt.rgba(1, 1, 1, 0.07)
            borderWidth: 1
        }

        Column {
            id: content
            x: 8
            y: 13
            width: card.width - 16
            spacing: 8

            Item {
                objectName: "cardIcon"
                width: 52
                height: 52
                anchors.horizontalCenter: parent.horizontalCenter

                Image {
                    objectName: "cardImage"
                    anchors.fill: parent
                    visible: card.iconSource !== ""
                    source: card.iconSource
                    sourceSize: Qt.size(104, 104)
                    // Scaled on the image reader's thread, not in the frame.
                    asynchronous: true
                    fillMode: Image.PreserveAspectFit
                    smooth: true
                    mipmap: true
                }
                SymbolImage {
                    objectName: "cardSymbol"
                    visible: card.iconSource === ""
                    anchors.centerIn: parent
                    width: 30
                    height: 30
                    name: card.symbolName
                    color: card.symbolColor
                }
            }

            Text {
                objectName: "cardTitle"
                width: parent.width
                text: card.title
                font: DeckTypography.uiSize(12, DeckTypography.Weight.Semibold)
                color: Qt.rgba(1, 1, 1, 0.85)
                horizontalAlignment: Text.AlignHCenter
                wrapMode: card.titleLines > 1 ? Text.Wrap : Text.NoWrap
                maximumLineCount: card.titleLines
                elide: Text.ElideRight
            }

            Text {
                objectName: "cardSubtitle"
                width: parent.width
                visible: card.subtitle !== "" && card.subtitle !== card.title
                text: card.subtitle
                font: DeckTypography.uiSize(10, DeckTypography.Weight.Regular)
                color: Qt.rgba(1, 1, 1, 0.45)
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideRight
            }

            AddBadge {
                anchors.horizontalCenter: parent.horizontalCenter
                isInDeck: card.isInDeck
                isFull: card.isFull
                onClicked: card.add()
            }
        }
    }

    // What follows the pointer: a picture of the card, lifted out of the grid onto the window while dragged.
    Item {
        id: proxy
        objectName: "cardDragSource"

        property bool dragging: false
        readonly property string dragPayload: card.dragPayload

        width: card.width
        height: card.height
        visible: dragging
        Drag.active: dragging
        Drag.dragType: Drag.Internal
        Drag.keys: card.dragKeys

        ShaderEffectSource {
            anchors.fill: parent
            sourceItem: proxy.dragging ? face : null
            hideSource: false
            live: false
            opacity: 0.85
        }

        states: State {
            when: proxy.dragging
            ParentChange {
                target: proxy
                parent: card.Window.contentItem
            }
        }
    }
}
