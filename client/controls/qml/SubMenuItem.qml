// A menu entry that opens the nested menu given as its content beside
// itself, right of it when that stays inside the main window, else left.
import QtQuick 2.15
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

Controls.PushButton {
    id: control

    default property alias menu: holder.data
    property var subMenu: null
    property bool _unchecking: false

    checkable: true
    width: parent ? parent.width : implicitWidth
    padding: 10
    leftPadding: 8
    horizontalAlignment: Text.AlignLeft
    textColor: "#b1bdcc"
    textColorHover: "white"
    textColorDisabled: "#b2b6bb"
    textColorChecked: "white"
    bkgColor: "transparent"
    bkgColorHover: "#2a3a50"
    bkgColorPressed: "#2a3a50"
    borderColor: "transparent"
    borderColorHover: "transparent"
    borderColorPressed: "transparent"

    Item {
        id: holder
    }

    function _place() {
        var m = subMenu
        if (!m)
            return
        var window = Controls.Utils.mainWindow
        var rightX = control.width
        if (window && window.contentItem) {
            var right = control.mapToItem(window.contentItem, control.width + m.width, 0)
            m.x = right.x <= window.width ? rightX : -m.width
        } else {
            m.x = rightX
        }
        m.y = control.topPadding
    }

    Component.onCompleted: subMenu = holder.data.length > 0 ? holder.data[0] : null

    onVisibleChanged: {
        if (visible)
            Controls.Utils.delayCall(1, _place)
    }

    onCheckedChanged: {
        var m = subMenu
        if (!m)
            return
        if (checked) {
            _place()
            m.open()
        } else {
            _unchecking = true
            m.close()
            _unchecking = false
        }
    }

    Connections {
        target: control.parent
        ignoreUnknownSignals: true
        function onVisibleChanged() {
            if (control.parent && !control.parent.visible && control.checked) {
                control._unchecking = true
                control.checked = false
                control._unchecking = false
            }
        }
    }

    Connections {
        target: control.subMenu
        ignoreUnknownSignals: true
        function onClosed() {
            if (control._unchecking)
                return
            control.checked = false
            var holderMenu = control.parent ? control.parent.parent : null
            if (holderMenu)
                holderMenu.visible = false
        }
    }
}
