import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import KeyloomUI

// The editor's library, top to bottom: the tabs, the library's title, the search field, the first-Shortcut
// tip, the cards of the selected tab, and the hint line with the keys in use. The column keeps no state:
// it shows the controller's and writes only the tab and the search text.
ColumnLayout {
    id: root
    objectName: "libraryColumn"

    // The DeckEditorController.
    required property var controller

    readonly property string tab: controller.libraryTab
    readonly property var tabs: [
        { id: "apps", title: qsTr("Apps"), library: qsTr("App Library"), search: qsTr("Search installed apps") },
        { id: "actions", title: qsTr("Actions"), library: qsTr("Action Library"), search: qsTr("Search actions") },
        { id: "shortcuts", title: qsTr("Shortcuts"), library: qsTr("Shortcuts Library"), search: qsTr("Search Shortcuts") }
    ]
    readonly property var currentTab: tabs[Math.max(0, ["apps", "actions", "shortcuts"].indexOf(tab))]
    readonly property color shortcutOrange: Qt.rgba(0.98, 0.55, 0.2, 1)

    spacing: 0

    // Tab bar.
    Item {
        Layout.bottomMargin: 12
        implicitWidth: tabRow.implicitWidth + 6
        implicitHeight: tabRow.implicitHeight + 6

        GlassBarBackground {
            anchors.fill: parent
        }
        Row {
            id: tabRow
            objectName: "tabBar"
            x: 3
            y: 3
            spacing: 2

            Repeater {
                model: root.tabs
                Button {
                    id: tabButton
                    required property var modelData
                    readonly property bool selected: root.tab === modelData.id
                    objectName: "tab_" + modelData.id
                    text: modelData.title
                    leftPadding: 16
                    rightPadding: 16
                    topPadding: 5
                    bottomPadding: 5
                    font: DeckTypography.uiSize(12, DeckTypography.Weight.Semibold)
                    contentItem: Text {
                        text: tabButton.text
                        font: tabButton.font
                        color: tabButton.selected ? DeckBrandPalette.ink : Qt.rgba(1, 1, 1, 0.55)
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    background: ContinuousRectangle {
                        visible: tabButton.selected
                        radius: height / 2
                        color: DeckBrandPalette.accent
                    }
                    onClicked: root.controller.selectTab(modelData.id)
                }
            }
        }
    }

    TrackedCaption {
        objectName: "libraryTitle"
        Layout.bottomMargin: 10
        text: root.currentTab.library
    }

    // Search field.
    Item {
        objectName: "searchBox"
        Layout.fillWidth: true
        Layout.bottomMargin: 16
        implicitHeight: searchRow.implicitHeight + 16

        GlassSurface {
            anchors.fill: parent
            radius: 12
            dark: true
        }
        RowLayout {
            id: searchRow
            x: 12
            y: 8
            width: parent.width - 24
            spacing: 7

            SymbolImage {
                name: "magnifyingglass"
                color: Qt.rgba(1, 1, 1, 0.4)
                implicitWidth: 12
                implicitHeight: 12
            }
            TextField {
                id: search
                objectName: "searchField"
                Layout.fillWidth: true
                padding: 0
                background: null
                font: DeckTypography.uiSize(13, DeckTypography.Weight.Regular)
                color: "white"
                placeholderText: root.currentTab.search
                placeholderTextColor: Qt.rgba(1, 1, 1, 0.35)
                selectByMouse: true
                text: root.controller.searchText
                onTextEdited: root.controller.searchText = text
            }
        }
    }

    Text {
        objectName: "firstShortcutTip"
        visible: root.controller.showFirstShortcutTip
        Layout.fillWidth: true
        Layout.bottomMargin: 10
        text: qsTr("The first run may ask for permission on this computer.")
        font: DeckTypography.uiSize(11.5, DeckTypography.Weight.Regular)
        color: Qt.rgba(1, 1, 1, 0.65)
        wrapMode: Text.Wrap
    }

    // One grid serves the three tabs; the Shortcuts tab puts its suggested Shortcut and its state above
    // the cards. Cards are made as they scroll into view.
    GridView {
        id: grid
        objectName: "libraryGrid"
        Layout.fillWidth: true
        Layout.fillHeight: true
        clip: true
        model: root.controller.libraryModel
        // Three columns 13 apart: each cell a third of the width, each card shifted so the gaps are even.
        readonly property real cardWidth: (width - 26) / 3
        cellWidth: width / 3
        cellHeight: metrics.implicitHeight + 13
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { objectName: "libraryScrollBar" }

        header: Item {
            width: grid.width
            height: root.tab === "shortcuts" ? shortcuts.implicitHeight + 14 : 0
            ShortcutsLibraryTab {
                id: shortcuts
                visible: root.tab === "shortcuts"
                width: parent.width
                controller: root.controller
                cardCount: grid.count
            }
        }

        delegate: Item {
            id: cell
            required property string kind
            required property string itemId
            required property string title
            required property string dragPayload
            required property string symbolName
            required property bool isInDeck
            required property bool isFull
            required property bool hasIcon
            required property var icon
            required property int index

            width: grid.cellWidth
            height: grid.cellHeight

            LibraryCard {
                objectName: "card_" + cell.itemId
                x: (cell.index % 3) * (grid.cardWidth + 13 - grid.cellWidth)
                width: grid.cardWidth
                height: parent.height - 13
                controller: root.controller
                title: cell.title
                titleLines: cell.kind === "shortcut" ? 2 : 1
                iconSource: cell.kind === "action" || !cell.hasIcon ? "" : root.controller.imageSource(cell.icon)
                symbolName: cell.symbolName
                symbolColor: cell.kind === "action" ? DeckBrandPalette.accent : root.shortcutOrange
                isInDeck: cell.isInDeck
                isFull: cell.isFull
                dragPayload: cell.dragPayload
                onAdd: {
                    if (cell.kind === "app")
                        root.controller.addApp(cell.itemId)
                    else if (cell.kind === "action")
                        root.controller.addAction(cell.itemId)
                    else
                        root.controller.addShortcut(cell.title, cell.itemId, cell.symbolName)
                }
            }
        }
    }

    // How tall the cards of this tab are: two title lines on the Shortcuts tab.
    LibraryCard {
        id: metrics
        visible: false
        controller: root.controller
        title: root.tab === "shortcuts" ? "Ag\nAg" : "Ag"
        titleLines: root.tab === "shortcuts" ? 2 : 1
    }

    // Hint line.
    Row {
        objectName: "libraryHint"
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 12
        spacing: 4

        Text {
            objectName: "hintLead"
            text: qsTr("Drag a card onto the iPhone, or click")
            font: DeckTypography.uiSize(11.5, DeckTypography.Weight.Regular)
            color: Qt.rgba(1, 1, 1, 0.5)
        }
        Text {
            objectName: "hintAdd"
            text: qsTr("Add")
            font: DeckTypography.uiSize(11.5, DeckTypography.Weight.Bold)
            color: DeckBrandPalette.accent
        }
        Text {
            objectName: "keysUsedCaption"
            text: root.controller.keysUsedCaption
            font: DeckTypography.uiSize(11.5, DeckTypography.Weight.Regular)
            color: Qt.rgba(1, 1, 1, 0.5)
        }
    }
}
