import QtQuick

// The home-screen edit-mode wobble of a key: a small endless rotation and vertical bounce, whose
// durations and start delay vary with `seed` (the slot index) so neighbouring keys do not swing in step.
// Stopping cancels a pending start; a key that was wobbling eases back to rest over 0.1 s.
Item {
    id: host
    objectName: "jiggle"

    property bool isActive: false
    property int seed: 0
    default property alias content: holder.data

    // What the wobble is doing, for the cell and its tests.
    readonly property bool wanted: d.isActive
    readonly property bool running: rotation.running && bounce.running
    readonly property bool scheduled: startTimer.running
    readonly property alias angle: turn.angle
    readonly property alias lift: shift.y

    onIsActiveChanged: d.setActive(isActive)
    onSeedChanged: d.setActive(isActive)
    Component.onCompleted: d.setActive(isActive)

    Item {
        id: holder
        objectName: "jiggleContent"
        anchors.fill: parent
        transform: [
            Rotation {
                id: turn
                origin.x: holder.width / 2
                origin.y: holder.height / 2
            },
            Translate {
                id: shift
            }
        ]
    }

    QtObject {
        id: d

        property bool isActive: false
        // The seed of the wobble that runs or is scheduled; null when stopped.
        property var runningSeed: null

        function setActive(want) {
            if (want && isActive && runningSeed === host.seed && rotation.running)
                return
            const wasActive = isActive
            isActive = want
            startTimer.stop()
            if (!want) {
                runningSeed = null
                stop(wasActive)
                return
            }
            stop(false)
            runningSeed = host.seed
            // JavaScript's remainder takes the sign of the seed, so a negative seed starts at once.
            startTimer.interval = Math.max(0, (host.seed % 5) * 30)
            startTimer.start()
        }

        function start() {
            if (!isActive)
                return
            stop(false)
            const seed = host.seed
            // 0.02 rad, in degrees.
            const a = (seed % 2 === 0 ? 1 : -1) * 0.02 * 180 / Math.PI
            rotationFrom.from = -a
            rotationFrom.to = a
            rotationBack.from = a
            rotationBack.to = -a
            rotationFrom.duration = rotationBack.duration = 140 + 25 * (((seed + 1) % 11) - 5) / 5
            bounceFrom.duration = bounceBack.duration = 180 + 25 * (((seed + 3) % 11) - 5) / 5
            rotation.start()
            bounce.start()
        }

        function stop(animated) {
            rotation.stop()
            bounce.stop()
            settle.stop()
            if (animated) {
                settle.start()
            } else {
                turn.angle = 0
                shift.y = 0
            }
        }
    }

    Timer {
        id: startTimer
        repeat: false
        onTriggered: d.start()
    }

    // Each half of a swing is linear; the second half runs it backwards.
    SequentialAnimation {
        id: rotation
        loops: Animation.Infinite
        NumberAnimation { id: rotationFrom; target: turn; property: "angle" }
        NumberAnimation { id: rotationBack; target: turn; property: "angle" }
    }
    SequentialAnimation {
        id: bounce
        loops: Animation.Infinite
        NumberAnimation { id: bounceFrom; target: shift; property: "y"; from: -2; to: 0 }
        NumberAnimation { id: bounceBack; target: shift; property: "y"; from: 0; to: -2 }
    }
    ParallelAnimation {
        id: settle
        NumberAnimation { target: turn; property: "angle"; to: 0; duration: 100 }
        NumberAnimation { target: shift; property: "y"; to: 0; duration: 100 }
    }
}
