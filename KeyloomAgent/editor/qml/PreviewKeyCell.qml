import QtQuick
import KeyloomUI

// One slot of the phone preview, over one row of the controller's slot model. A slot with a key shows
// the glass key with its remove badge, wobbles while the pointer rests on it and can be dragged to
// another slot; a slot past the last key shows the empty outline. Either takes drops of library cards
// and of other keys. The cell keeps no deck state: it hands every drop, targeting and removal to the
// controller, which reorders the deck.
Item {
    id: cell
    objectName: "slot" + index

    // The DeckEditorController.
    required property var controller
    required property int index
    required property bool hasTile
    required property string kind
    required property string label
    required property string iconName
    required property string iconSymbol
    required property string dragPayload
    required property bool isMissingShortcut
    required property bool isDropTarget
    required property bool hasApp
    required property var appIcon
    required property color appAccent
    required property bool hasShortcutIcon
    required property var shortcutIcon

    readonly property bool isHovered: hover.hovered
    readonly property bool reduceMotion: DesktopAppearance.reduceMotion
    // A drag anywhere stops every wobble; it comes back on the hovered key when the drag ends.
    readonly property bool isJiggleActive: hasTile && isHovered && !reduceMotion && !controller.isDeckDragActive
    readonly property alias dragging: proxy.dragging
    readonly property real side: 82

    // The key's look: a missing Shortcut is grey, an installed app glows in its own accent, a Shortcut
    // in its icon's.
    readonly property var shortcutAccent: hasShortcutIcon && !isMissingShortcut ? controller.imageAccent(shortcutIcon)
                                                                                 : undefined
    readonly property var appearance: {
        const base = TileAppearance.forTile(kind, label, iconName, iconSymbol)
        if (isMissingShortcut)
            return TileAppearance.make("exclamationmark.triangle.fill",
                                       [Qt.rgba(0.55, 0.55, 0.58, 1), Qt.rgba(0.28, 0.28, 0.32, 1)])
        if (hasApp)
            return TileAppearance.make(base.glyph, [appAccent, Qt.rgba(appAccent.r, appAccent.g, appAccent.b, 0.65)])
        if (hasShortcutIcon && shortcutAccent !== undefined) {
            const c = shortcutAccent
            return TileAppearance.make(base.glyph, [c, Qt.rgba(c.r, c.g, c.b, 0.65)])
        }
        return base
    }
    readonly property bool hasImage: hasApp || hasShortcutIcon

    width: side
    height: 110

    HoverHandler {
        id: hover
    }

    DropArea {
        objectName: "slotDropArea"
        anchors.fill: parent
        keys: ["text/plain"]
        onEntered: cell.controller.setDropTarget(cell.index, true)
        onExited: cell.controller.setDropTarget(cell.index, false)
        onDropped: drop => {
            const payload = drop.source && drop.source.dragPayload ? String(drop.source.dragPayload) : ""
            if (cell.controller.handleDrop(payload === "" ? [] : [payload], cell.index))
                drop.accept()
            else
                drop.accepted = false
        }
    }

    // Moving a key: the drag carries its payload like a library card's. A click does nothing.
    MouseArea {
        id: dragArea
        objectName: "keyDragArea"
        anchors.fill: parent
        enabled: cell.hasTile
        drag.target: proxy
        drag.threshold: 4
        // A drag that starts on a key moves the key, never the grid under it.
        preventStealing: true

        property bool moving: drag.active
        onMovingChanged: {
            if (!moving)
                return
            proxy.dragging = true
            if (!cell.controller.isDeckDragActive)
                cell.controller.isDeckDragActive = true
        }
        onPressed: mouse => {
            proxy.Drag.hotSpot.x = mouse.x
            proxy.Drag.hotSpot.y = mouse.y
        }
        onReleased: cell.endDrag(true)
        onCanceled: cell.endDrag(false)
    }

    function endDrag(drop) {
        if (!proxy.dragging)
            return
        if (drop)
            proxy.Drag.drop()
        proxy.dragging = false
        controller.isDeckDragActive = false
    }

    EmptyKeySlot {
        anchors.horizontalCenter: parent.horizontalCenter
        visible: !cell.hasTile
        isDropTarget: cell.isDropTarget
    }

    EditModeJiggle {
        id: jiggle
        anchors.fill: parent
        visible: cell.hasTile
        isActive: cell.isJiggleActive
        seed: cell.index

        Item {
            id: face
            objectName: "keyContent"
            width: cell.side
            height: cell.height

            GlassDeckTileView {
                objectName: "keyFace"
                anchors.horizontalCenter: parent.horizontalCenter
                width: cell.side
                height: implicitHeight
                tileFaceSize: cell.side
                appearance: cell.appearance
                displayLabel: cell.isMissingShortcut ? qsTr("Missing") : cell.label
                macIcon: cell.hasApp ? cell.appIcon : cell.shortcutIcon
                iconSymbol: cell.isMissingShortcut ? "exclamationmark.triangle.fill"
                                                   : (cell.hasImage ? "" : cell.iconSymbol)
                isRunning: false
                isLaunching: false
                didSucceed: false
                isLive: true
                labelColor: "white"
                labelMutedColor: Qt.rgba(1, 1, 1, 0.6)
                showsLabel: true
                showsRunningDot: cell.kind === "app"
            }

            // On the face, not on the label.
            ContinuousRectangle {
                objectName: "dropRing"
                visible: cell.isDropTarget
                width: cell.side
                height: cell.side
                radius: cell.side * 0.224
                color: "transparent"
                borderColor: DeckBrandPalette.accentWithOpacity(0.95)
                borderWidth: 2
            }
        }

        RemoveKeyBadge {
            x: -5
            y: -5
            enabled: cell.hasTile
            onClicked: cell.controller.removeTile(cell.index)
        }
    }

    // What follows the pointer: a picture of the key, lifted onto the window while dragged.
    Item {
        id: proxy
        objectName: "keyDragSource"

        property bool dragging: false
        readonly property string dragPayload: cell.dragPayload

        width: cell.width
        height: cell.height
        visible: dragging
        Drag.active: dragging
        Drag.dragType: Drag.Internal
        Drag.keys: ["text/plain"]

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
                parent: cell.Window.contentItem
            }
        }
    }
}
