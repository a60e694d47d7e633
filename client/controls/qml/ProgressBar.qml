import QtQuick 2.15
import QtQuick.Templates 2.15 as T

T.ProgressBar {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)

    contentItem: Item {
        implicitWidth: 200
        implicitHeight: 6
        clip: true

        Rectangle {
            objectName: "bar"
            visible: !control.indeterminate
            height: parent.height
            width: control.to === control.from ? 0 : parent.width * control.value / (control.to - control.from)
            color: "#ff8a2c"
        }

        Rectangle {
            id: runner
            objectName: "runner"
            visible: control.indeterminate
            width: 200
            height: parent.height
            color: "#ff8a2c"

            NumberAnimation on x {
                id: run
                from: 0
                to: control.availableWidth
                duration: 1500
                loops: Animation.Infinite
                running: control.indeterminate && control.visible
            }
        }

        onWidthChanged: {
            if (run.running)
                run.restart()
        }
    }

    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 6
        color: "#e1e5e5"
    }
}
