// The details pane of the main window: a stack of panes that extensions add
// by name, over an empty default pane that is never replaced.
import QtQuick 2.15
import QtQuick.Layouts 1.3

Item {
    id: details

    readonly property alias activePane: stack.currentItem_
    readonly property alias count: stack.count

    property var _indexes: ({})

    function addPane(name, component, activate) {
        var pane = component.createObject(stack)
        if (!pane)
            return pane
        if (name)
            _indexes[name] = stack.count - 1
        if (activate)
            stack.currentIndex = stack.count - 1
        return pane
    }

    function activatePane(name) {
        if (!name) {
            stack.currentIndex = 0
            return
        }
        var index = _indexes[name]
        if (index === undefined) {
            console.warn("unknown details pane [%1]".arg(name))
            return
        }
        stack.currentIndex = index
    }

    function getActivePane() {
        return stack.currentItem_
    }

    StackLayout {
        id: stack
        anchors.fill: parent
        readonly property Item currentItem_: currentIndex >= 0 && currentIndex < count ? children[currentIndex] : null

        Rectangle {
            objectName: "defaultPane"
            color: "#f3f4f5"
        }
    }
}
