import QtQuick
import QtQuick.Controls.Basic
import KeyloomUI

// What the Shortcuts tab shows above its cards: the suggested Shortcut (or how to make it), then the state
// of the list: a spinner while it loads, the failure with Retry, an invitation when there is no Shortcut,
// or "No matches" when the search leaves none. The cards themselves are the library grid's.
Column {
    id: tab
    objectName: "shortcutsTab"

    required property var controller
    // The number of Shortcut cards the grid shows.
    property int cardCount: 0

    readonly property string loadState: controller.shortcutsLoadState
    readonly property color shortcutOrange: Qt.rgba(0.98, 0.55, 0.2, 1)
    readonly property string voiceSymbol: "mic.fill"

    spacing: 14

    Column {
        objectName: "suggestedSection"
        width: tab.width
        spacing: 8

        TrackedCaption {
            objectName: "suggestedTitle"
            text: qsTr("Suggested")
        }

        LibraryCard {
            id: suggestedCard
            objectName: "suggestedCard"
            visible: tab.controller.hasSuggestedShortcut
            width: parent.width
            controller: tab.controller
            readonly property string identifier: tab.controller.suggestedShortcutIdentifier
            title: qsTr("Voice prompt in Cursor")
            subtitle: tab.controller.suggestedShortcutName
            titleLines: 2
            symbolName: tab.voiceSymbol
            symbolColor: tab.shortcutOrange
            iconSource: identifier === "" ? "" : tab.controller.imageSource(tab.controller.shortcutIcon(identifier))
            // Read with the tile count, so the badge follows every edit.
            isInDeck: tab.controller.tileCount >= 0 && tab.controller.isShortcutInDeck(identifier)
            isFull: tab.controller.isFull
            dragPayload: identifier
            onAdd: tab.controller.addShortcut(tab.controller.suggestedShortcutName, identifier, tab.voiceSymbol)
        }

        Item {
            objectName: "voiceInstructions"
            visible: !tab.controller.hasSuggestedShortcut
            width: parent.width
            height: visible ? instructions.implicitHeight + 24 : 0

            GlassSurface {
                anchors.fill: parent
                radius: 16
                dark: true
            }
            Column {
                id: instructions
                x: 12
                y: 12
                width: parent.width - 24
                spacing: 8

                Text {
                    width: parent.width
                    text: qsTr("Voice prompt in Cursor")
                    font: DeckTypography.uiSize(13, DeckTypography.Weight.Semibold)
                    color: Qt.rgba(1, 1, 1, 0.85)
                    wrapMode: Text.Wrap
                }
                Text {
                    objectName: "voiceInstructionsText"
                    width: parent.width
                    text: qsTr("Create “%1” in the Shortcuts folder (open Cursor, then start Wispr Flow). No Ask for Input steps.")
                          .arg(tab.controller.voiceShortcutName)
                    font: DeckTypography.uiSize(11.5, DeckTypography.Weight.Regular)
                    color: Qt.rgba(1, 1, 1, 0.55)
                    wrapMode: Text.Wrap
                }
                Text {
                    objectName: "missingVoiceAppsNote"
                    visible: text !== ""
                    width: parent.width
                    text: tab.controller.missingVoiceAppsNote
                    font: DeckTypography.uiSize(11.5, DeckTypography.Weight.Regular)
                    color: DeckBrandPalette.warning
                    wrapMode: Text.Wrap
                }
                PillButton {
                    objectName: "instructionsOpenShortcutsButton"
                    kind: "secondary"
                    text: qsTr("Open Shortcuts Folder")
                    onClicked: tab.controller.openShortcutsFolder()
                }
            }
        }
    }

    Item {
        objectName: "shortcutsLoading"
        visible: tab.loadState === "loading"
        width: tab.width
        height: visible ? 20 + spinner.height : 0
        BusyIndicator {
            id: spinner
            y: 20
            anchors.horizontalCenter: parent.horizontalCenter
            running: parent.visible
            // A small ring of dots in dim white: the Basic style's own is dark on dark glass.
            contentItem: Item {
                implicitWidth: 20
                implicitHeight: 20
                Repeater {
                    model: 8
                    Rectangle {
                        required property int index
                        readonly property real angle: index * Math.PI / 4
                        x: 10 + 7 * Math.cos(angle) - 1.5
                        y: 10 + 7 * Math.sin(angle) - 1.5
                        width: 3
                        height: 3
                        radius: 1.5
                        color: "white"
                        opacity: 0.15 + 0.7 * index / 7
                    }
                }
                RotationAnimator on rotation {
                    from: 0
                    to: 360
                    duration: 1000
                    loops: Animation.Infinite
                    running: spinner.running
                }
            }
        }
    }

    Text {
        objectName: "shortcutsNoMatches"
        visible: tab.loadState === "loaded" && tab.cardCount === 0
        topPadding: 8
        text: qsTr("No matches")
        font: DeckTypography.uiSize(12.5, DeckTypography.Weight.Regular)
        color: Qt.rgba(1, 1, 1, 0.55)
    }

    Column {
        objectName: "shortcutsEmpty"
        visible: tab.loadState === "empty"
        width: tab.width
        spacing: 8

        Text {
            width: parent.width
            text: qsTr("Create one in the Shortcuts folder, then refresh.")
            font: DeckTypography.uiSize(12.5, DeckTypography.Weight.Regular)
            color: Qt.rgba(1, 1, 1, 0.65)
            wrapMode: Text.Wrap
        }
        PillButton {
            objectName: "openShortcutsButton"
            kind: "secondary"
            text: qsTr("Open Shortcuts Folder")
            onClicked: tab.controller.openShortcutsFolder()
        }
        Button {
            id: refresh
            objectName: "refreshButton"
            text: qsTr("Refresh")
            padding: 0
            font: DeckTypography.uiSize(11.5, DeckTypography.Weight.Regular)
            background: null
            contentItem: Text {
                text: refresh.text
                font: refresh.font
                color: DeckBrandPalette.accent
                opacity: refresh.down ? 0.7 : 1
            }
            onClicked: tab.controller.reloadShortcuts()
        }
    }

    Column {
        objectName: "shortcutsFailed"
        visible: tab.loadState === "failed"
        width: tab.width
        spacing: 8

        Text {
            objectName: "shortcutsFailureText"
            width: parent.width
            text: tab.controller.shortcutsFailureText
            font: DeckTypography.uiSize(12.5, DeckTypography.Weight.Regular)
            color: DeckBrandPalette.danger
            wrapMode: Text.Wrap
        }
        PillButton {
            objectName: "retryButton"
            kind: "secondary"
            text: qsTr("Retry")
            onClicked: tab.controller.reloadShortcuts()
        }
    }
}
