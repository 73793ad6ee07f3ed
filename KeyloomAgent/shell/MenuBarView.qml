import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import KeyloomUI
import KeyloomShell

// The window under the tray icon: the agent's name, the pairing state with the QR code and the PIN,
// the Automation hint, the connection status, a listener error, and the actions.
Item {
    id: root
    objectName: "menuBarView"

    // The AgentViewModel; the view keeps no state of its own.
    required property var viewModel
    // Ctrl+Q and "Quit": the agent ends at once.
    signal quitRequested()
    // "Edit Deck…": the deck editor opens, or comes forward.
    signal editDeckRequested()

    readonly property int padding: 16
    readonly property bool dark: DesktopAppearance.dark
    readonly property color textColor: dark ? "#F2F2F5" : "#1C1C1E"
    readonly property color secondaryColor: Qt.rgba(textColor.r, textColor.g, textColor.b, 0.6)
    readonly property color systemRed: dark ? "#FF453A" : "#FF3B30"
    readonly property color systemOrange: dark ? "#FF9F0A" : "#FF9500"
    readonly property color dividerColor: Qt.rgba(textColor.r, textColor.g, textColor.b, 0.15)

    readonly property string statusText: viewModel.hasConnectedPhone ? qsTr("iPhone connected")
        : viewModel.isListenerRunning && viewModel.hasPairedDevices ? qsTr("Waiting for iPhone")
        : viewModel.isListenerRunning ? qsTr("Ready for iPhone")
        : viewModel.hasListenerError ? qsTr("Connection failed")
        : qsTr("Starting…")
    readonly property color statusColor: viewModel.hasConnectedPhone ? DeckBrandPalette.success
        : viewModel.isListenerRunning ? Qt.rgba(DeckBrandPalette.success.r, DeckBrandPalette.success.g,
                                                DeckBrandPalette.success.b, 0.85)
        : viewModel.hasListenerError ? DeckBrandPalette.danger
        : DeckBrandPalette.warning

    readonly property bool showsPairedLabel: viewModel.hasPairedDevices && !viewModel.isShowingPairingCode
    readonly property bool showsLockout: !showsPairedLabel && viewModel.isLockedOut

    width: 300
    implicitWidth: 300
    implicitHeight: content.implicitHeight + 2 * padding

    Component.onCompleted: DeckTypography.registerFonts()

    GlassPanel {
        anchors.fill: parent
        radius: 16
    }

    component Divider: Rectangle {
        objectName: "divider"
        Layout.fillWidth: true
        implicitHeight: 1
        color: root.dividerColor
    }

    component MenuText: Label {
        color: root.textColor
        Layout.fillWidth: true
        wrapMode: Text.Wrap
    }

    ColumnLayout {
        id: content
        x: root.padding
        y: root.padding
        width: root.width - 2 * root.padding
        spacing: 12

        MenuText {
            objectName: "header"
            text: qsTr("Keyloom Agent")
            font: DeckTypography.ui(DeckTypography.TextStyle.Headline, DeckTypography.Weight.Regular)
        }

        RowLayout {
            objectName: "pairedLabel"
            visible: root.showsPairedLabel
            spacing: 6
            SymbolImage {
                name: "iphone.gen3"
                color: root.textColor
                implicitWidth: 16
                implicitHeight: 16
            }
            MenuText {
                objectName: "pairedNames"
                text: root.viewModel.pairingStatusText
                font: DeckTypography.ui(DeckTypography.TextStyle.Body, DeckTypography.Weight.Regular)
            }
        }

        RowLayout {
            objectName: "lockoutLabel"
            visible: root.showsLockout
            spacing: 6
            SymbolImage {
                name: "lock.fill"
                color: root.systemRed
                implicitWidth: 16
                implicitHeight: 16
            }
            MenuText {
                text: root.viewModel.pairingStatusText
                color: root.systemRed
                font: DeckTypography.ui(DeckTypography.TextStyle.Body, DeckTypography.Weight.Regular)
            }
        }

        ColumnLayout {
            objectName: "qrBlock"
            visible: !root.showsPairedLabel && !root.showsLockout
            spacing: 10
            Layout.fillWidth: true

            MenuText {
                text: qsTr("Scan with iPhone")
                color: root.secondaryColor
                font: DeckTypography.ui(DeckTypography.TextStyle.Caption, DeckTypography.Weight.Regular)
            }
            PairingQRCodeView {
                objectName: "pairingQRCode"
                Layout.alignment: Qt.AlignHCenter
                qrString: root.viewModel.pairingQRString
            }
            MenuText {
                objectName: "qrCaption"
                text: root.viewModel.hasPairedDevices
                      ? qsTr("Scan to pair this iPhone again. This replaces the pairing on this computer.")
                      : qsTr("Open Keyloom on your iPhone and tap Pair. Point the camera at this code.")
                color: root.secondaryColor
                font: DeckTypography.ui(DeckTypography.TextStyle.Caption, DeckTypography.Weight.Regular)
            }
            Divider {}
            ColumnLayout {
                spacing: 4
                MenuText {
                    text: qsTr("Manual code")
                    color: root.secondaryColor
                    font: DeckTypography.ui(DeckTypography.TextStyle.Caption2, DeckTypography.Weight.Regular)
                }
                MenuText {
                    objectName: "manualCode"
                    text: root.viewModel.currentPIN
                    font: DeckTypography.mono(DeckTypography.TextStyle.Body, DeckTypography.Weight.Semibold)
                }
            }
        }

        ColumnLayout {
            objectName: "coachHint"
            visible: root.viewModel.hasShortcutCoachMessage
            spacing: 6
            Layout.fillWidth: true
            RowLayout {
                spacing: 6
                Layout.fillWidth: true
                SymbolImage {
                    name: "exclamationmark.shield"
                    color: root.systemOrange
                    implicitWidth: 14
                    implicitHeight: 14
                    Layout.alignment: Qt.AlignTop
                }
                MenuText {
                    objectName: "coachText"
                    text: root.viewModel.shortcutCoachMessage
                    color: root.systemOrange
                    font: DeckTypography.ui(DeckTypography.TextStyle.Caption, DeckTypography.Weight.Regular)
                }
            }
            Button {
                objectName: "dismissButton"
                text: qsTr("Dismiss")
                font: DeckTypography.ui(DeckTypography.TextStyle.Caption, DeckTypography.Weight.Regular)
                onClicked: root.viewModel.requestDismissShortcutCoach()
            }
        }
        Divider {
            visible: root.viewModel.hasShortcutCoachMessage
        }

        Divider {}

        RowLayout {
            objectName: "statusLine"
            spacing: 6
            Rectangle {
                objectName: "statusDot"
                implicitWidth: 8
                implicitHeight: 8
                radius: 4
                color: root.statusColor
            }
            MenuText {
                objectName: "statusText"
                text: root.statusText
                color: root.secondaryColor
                font: DeckTypography.ui(DeckTypography.TextStyle.Caption, DeckTypography.Weight.Regular)
            }
        }

        MenuText {
            objectName: "listenerError"
            visible: root.viewModel.hasListenerError
            text: root.viewModel.listenerError
            color: root.systemRed
            font: DeckTypography.ui(DeckTypography.TextStyle.Caption2, DeckTypography.Weight.Regular)
        }
        Button {
            objectName: "restartButton"
            visible: root.viewModel.hasListenerError
            text: qsTr("Restart Agent")
            onClicked: root.viewModel.requestRestartListener()
        }

        Button {
            objectName: "editDeckButton"
            text: qsTr("Edit Deck…")
            onClicked: root.editDeckRequested()
        }

        Button {
            objectName: "pairingCodeButton"
            visible: root.viewModel.hasPairedDevices
            text: root.viewModel.isShowingPairingCode ? qsTr("Hide Pairing Code") : qsTr("Show Pairing Code…")
            onClicked: root.viewModel.isShowingPairingCode ? root.viewModel.requestHidePairingCode()
                                                            : root.viewModel.requestShowPairingCode()
        }
        Button {
            objectName: "unpairButton"
            visible: root.viewModel.hasPairedDevices
            text: qsTr("Unpair iPhone")
            onClicked: root.viewModel.requestUnpairAll()
        }
        Button {
            objectName: "quitButton"
            text: qsTr("Quit")
            onClicked: root.quitRequested()
        }
    }

    Shortcut {
        sequence: "Ctrl+Q"
        context: Qt.ApplicationShortcut
        onActivated: root.quitRequested()
    }
}
