import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import KeyloomUI

// The editor window's content, top to bottom: the header (title, deck name, Cancel and Save, with the
// category picker laid over its middle) and the content row: the library on the left, the phone
// preview with the message line and the reset button on the right. Always dark. The view keeps no
// state: everything shown is the controller's.
Item {
    id: root
    objectName: "deckEditorWindow"

    // The DeckEditorController.
    required property var controller

    readonly property color textColor: "#F2F2F5"
    readonly property color secondaryColor: Qt.rgba(0.92, 0.92, 0.96, 0.6)
    readonly property var categories: [
        { id: "streaming", title: qsTr("Streaming") },
        { id: "gaming", title: qsTr("Gaming") }
    ]

    // At least what the phone column needs: the preview keeps its fixed size, so the window grows to
    // show the reset button under it rather than cutting it off.
    implicitWidth: 1120
    implicitHeight: Math.max(780, 56 + 6 + preview.implicitHeight + phoneColumn.belowPreview + 20)

    Component.onCompleted: {
        // The editor's faces exist before its first frame; the editor loads its content once shown.
        DeckTypography.registerFonts()
        controller.start()
    }

    EditorBackground {
        anchors.fill: parent
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Header: the row and the picker over each other, inset 84 / 22 / 10, 56 high in all.
        Item {
            objectName: "header"
            Layout.fillWidth: true
            Layout.preferredHeight: 56

            Item {
                id: headerArea
                anchors.fill: parent
                anchors.leftMargin: 84
                anchors.rightMargin: 22
                anchors.topMargin: 10

                RowLayout {
                    objectName: "headerRow"
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 10

                    Text {
                        objectName: "title"
                        text: qsTr("Edit Deck")
                        color: root.textColor
                        font: DeckTypography.uiSize(15, DeckTypography.Weight.Bold)
                    }
                    Text {
                        text: qsTr("·")
                        color: root.secondaryColor
                        font: DeckTypography.uiSize(13, DeckTypography.Weight.Regular)
                    }
                    TextField {
                        id: nameField
                        objectName: "deckNameField"
                        Layout.maximumWidth: 180
                        Layout.preferredWidth: 180
                        padding: 0
                        background: null
                        text: root.controller.deckName
                        onTextEdited: root.controller.deckName = text
                        placeholderText: qsTr("Deck name")
                        placeholderTextColor: Qt.rgba(1, 1, 1, 0.3)
                        color: DeckBrandPalette.accent
                        selectionColor: DeckBrandPalette.accentWithOpacity(0.35)
                        selectedTextColor: root.textColor
                        font: DeckTypography.uiSize(15, DeckTypography.Weight.Bold)
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                    PillButton {
                        objectName: "cancelButton"
                        kind: "secondary"
                        text: qsTr("Cancel")
                        onClicked: root.controller.cancel()
                    }
                    PillButton {
                        objectName: "saveButton"
                        kind: "primary"
                        text: root.controller.isSaving ? qsTr("Saving…") : qsTr("Save to iPhone")
                        enabled: !root.controller.isSaving
                        onClicked: root.controller.save()
                    }
                }

                ColumnLayout {
                    objectName: "categoryPicker"
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 6

                    Item {
                        Layout.alignment: Qt.AlignHCenter
                        implicitWidth: pickerRow.implicitWidth + 6
                        implicitHeight: pickerRow.implicitHeight + 6

                        GlassBarBackground {
                            anchors.fill: parent
                        }
                        Row {
                            id: pickerRow
                            x: 3
                            y: 3
                            spacing: 2

                            Repeater {
                                model: root.categories
                                Button {
                                    id: categoryButton
                                    required property var modelData
                                    readonly property bool selected: root.controller.selectedCategory === modelData.id
                                    objectName: "category_" + modelData.id
                                    text: modelData.title
                                    leftPadding: 24
                                    rightPadding: 24
                                    topPadding: 6
                                    bottomPadding: 6
                                    font: DeckTypography.uiSize(12.5, DeckTypography.Weight.Semibold)
                                    contentItem: Text {
                                        text: categoryButton.text
                                        font: categoryButton.font
                                        color: categoryButton.selected ? DeckBrandPalette.ink : Qt.rgba(1, 1, 1, 0.55)
                                        horizontalAlignment: Text.AlignHCenter
                                        verticalAlignment: Text.AlignVCenter
                                    }
                                    background: ContinuousRectangle {
                                        radius: height / 2
                                        color: categoryButton.selected ? DeckBrandPalette.accent : "transparent"
                                    }
                                    onClicked: root.controller.selectCategory(modelData.id)
                                }
                            }
                        }
                    }
                    Text {
                        objectName: "gamingCaption"
                        Layout.alignment: Qt.AlignHCenter
                        visible: root.controller.selectedCategory === "gaming"
                        text: qsTr("The iPhone shows the Streaming deck only for now.")
                        color: Qt.rgba(1, 1, 1, 0.55)
                        horizontalAlignment: Text.AlignHCenter
                        font: DeckTypography.uiSize(11, DeckTypography.Weight.Medium)
                    }
                }
            }
        }

        // Content row: the library and the phone side by side, each taking all it is given.
        RowLayout {
            objectName: "contentRow"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.leftMargin: 32
            Layout.rightMargin: 32
            Layout.topMargin: 6
            Layout.bottomMargin: 20
            spacing: 32

            Item {
                objectName: "librarySide"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredWidth: 1

                LibraryPanelBackground {
                    anchors.fill: parent
                }
                LibraryColumn {
                    anchors.fill: parent
                    anchors.margins: 22
                    controller: root.controller
                }
            }

            Item {
                id: phoneSide
                objectName: "phoneSide"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredWidth: 1

                ColumnLayout {
                    id: phoneColumn
                    objectName: "phoneColumn"
                    anchors.centerIn: parent
                    width: parent.width
                    spacing: 14
                    // What the column holds under the preview, spacing included.
                    readonly property real belowPreview: 2 * spacing + resetButton.implicitHeight
                        + Math.max(errorLine.visible ? errorLine.implicitHeight : 0,
                                   infoLine.visible ? infoLine.implicitHeight : 0,
                                   liveHint.visible ? liveHint.implicitHeight : 0)

                    // The preview keeps its size where the window has the height for it; in a shorter
                    // window (a small screen) the phone is shorter, its grid showing fewer rows, so that
                    // it never runs under the header and the lines under it stay on screen.
                    PhonePreview {
                        id: preview
                        objectName: "phonePreview"
                        Layout.alignment: Qt.AlignHCenter
                        Layout.preferredHeight: Math.max(360, Math.min(implicitHeight,
                                                                       phoneSide.height - phoneColumn.belowPreview))
                        controller: root.controller
                    }

                    // The message line: the error, else the information, else the live hint.
                    Text {
                        id: errorLine
                        objectName: "errorLine"
                        visible: root.controller.errorMessage !== ""
                        Layout.fillWidth: true
                        text: root.controller.errorMessage
                        color: DeckBrandPalette.danger
                        wrapMode: Text.Wrap
                        horizontalAlignment: Text.AlignHCenter
                        font: DeckTypography.uiSize(11.5, DeckTypography.Weight.Regular)
                    }
                    Text {
                        id: infoLine
                        objectName: "infoLine"
                        visible: root.controller.errorMessage === "" && root.controller.infoMessage !== ""
                        Layout.fillWidth: true
                        text: root.controller.infoMessage
                        color: DeckBrandPalette.accent
                        wrapMode: Text.Wrap
                        horizontalAlignment: Text.AlignHCenter
                        font: DeckTypography.uiSize(11.5, DeckTypography.Weight.Regular)
                    }
                    Row {
                        id: liveHint
                        objectName: "liveHint"
                        visible: root.controller.errorMessage === "" && root.controller.infoMessage === ""
                        Layout.alignment: Qt.AlignHCenter
                        spacing: 4

                        Text {
                            text: qsTr("The phone preview is live —")
                            color: Qt.rgba(1, 1, 1, 0.5)
                            font: DeckTypography.uiSize(11.5, DeckTypography.Weight.Regular)
                        }
                        Text {
                            text: qsTr("Save to iPhone")
                            color: Qt.rgba(1, 1, 1, 0.75)
                            font: DeckTypography.uiSize(11.5, DeckTypography.Weight.Bold)
                        }
                        Text {
                            text: qsTr("pushes it over LAN instantly")
                            color: Qt.rgba(1, 1, 1, 0.5)
                            font: DeckTypography.uiSize(11.5, DeckTypography.Weight.Regular)
                        }
                    }

                    Button {
                        id: resetButton
                        objectName: "resetButton"
                        Layout.alignment: Qt.AlignHCenter
                        text: qsTr("Reset to %1 defaults").arg(root.controller.categoryTitle)
                        padding: 2
                        font: DeckTypography.uiSize(11, DeckTypography.Weight.Regular)
                        contentItem: Text {
                            text: resetButton.text
                            font: resetButton.font
                            color: Qt.rgba(1, 1, 1, 0.4)
                            horizontalAlignment: Text.AlignHCenter
                        }
                        background: null
                        onClicked: root.controller.reset()
                    }
                }
            }
        }
    }

    // Escape is Cancel; Return is the save button, and does nothing while a save runs.
    Shortcut {
        sequence: "Escape"
        onActivated: root.controller.cancel()
    }
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: !root.controller.isSaving
        onActivated: root.controller.save()
    }
}
