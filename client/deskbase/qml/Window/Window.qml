// The main window: an empty frame that extensions fill. The navigation pane
// on the left, the toolbar above the content area, the details pane on the
// right, a notification overlay over everything; it knows its named
// elements and turns window events into application events.
import QtQuick 2.15
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls
import Tarvik.Nuvex.Orvo.Viewkit 1.0 as Viewkit
import "Toolbar"
import "Navigation"
import "Content"
import "Details"

Controls.ApplicationWindow {
    id: window

    signal logout()

    property var sendEvent
    readonly property alias navigation: navigationPane
    readonly property alias toolbar: toolbarPane
    readonly property alias content: contentPane
    readonly property alias details: detailsPane
    readonly property alias notificationScreen: notification

    readonly property int navigationMaximumWidth: 500
    readonly property int navigationSnapWidth: 150
    readonly property int detailsMaximumWidth: 700
    readonly property int detailsSnapWidth: 270

    property var _elements: ({})
    // The person closed the details pane: it stays closed until they open
    // it again, whatever pane an extension activates.
    property bool _detailsClosedByPerson: false

    // 1400 x 800, or the available screen area where that is smaller; the
    // least 640 x 480, or that area with room for the frame where that is
    // smaller (a scaled small screen), so that the whole window, its close
    // button and status line included, can always be on the screen.
    width: 1400
    height: 800
    minimumWidth: _area.width > 0 ? Math.min(640, Math.max(320, _area.width - 2 * Controls.Utils.frameSide)) : 640
    minimumHeight: _area.height > 0
                   ? Math.min(480, Math.max(240, _area.height - Controls.Utils.frameTop - Controls.Utils.frameSide)) : 480
    readonly property var _area: Controls.Utils.screenArea(window)
    visible: true
    title: "ORVO Client 2"

    function registerUiElement(name, element) {
        _elements[name] = element
    }

    function getUiElement(name) {
        return _elements[name]
    }

    function addShortcut(params) {
        var shortcut = shortcutComponent.createObject(window.contentItem)
        var trigger = params ? params.onTriggered : undefined
        for (var key in params) {
            if (key === "ctx" || key === "onTriggered" || key === "name" || !(key in shortcut))
                continue
            shortcut[key] = params[key]
        }
        shortcut.context = params && params.ctx === "application" ? Qt.ApplicationShortcut : Qt.WindowShortcut
        shortcut.activated.connect(function () {
            if (!trigger)
                return
            if (trigger.event)
                window._send(trigger.event.name, trigger.event.data)
            if (typeof trigger.callback === "function")
                trigger.callback()
        })
        return shortcut
    }

    function notify(iconName, headText, error) {
        var text = headText ? String(headText) : ""
        if (error)
            text += Viewkit.ErrorTranslator.translate(error)
        showNotification(iconName, text)
    }

    function showNotification(iconName, text) {
        notification.iconName = iconName ? iconName : "critical"
        notification.text = text === undefined || text === null ? "" : String(text)
        notification.visible = true
    }

    function hideDetails() {
        detailsArea.visible = false
    }

    // A width the user dragged the navigation pane to: narrow ones snap to
    // the minimized pane.
    function dragNavigationTo(width) {
        var w = Math.max(navigationPane.minimizedWidth, Math.min(navigationMaximumWidth, Math.round(width)))
        if (w <= navigationSnapWidth) {
            navigationPane.showMinimized(true)
        } else {
            navigationPane.minimized = false
            navigationPane.width = w
        }
    }

    // A width the user dragged the details pane to: narrow ones close it.
    function dragDetailsTo(width) {
        var w = Math.max(0, Math.min(detailsMaximumWidth, Math.round(width)))
        detailsPane.width = w <= detailsSnapWidth ? 0 : w
        _detailsClosedByPerson = detailsPane.width === 0
    }

    function toggleDetails() {
        detailsPane.width = detailsPane.width > 0 ? 0 : detailsPane.implicitWidth
        _detailsClosedByPerson = detailsPane.width === 0
    }

    // The empty default pane takes no room from the work area: the pane
    // opens when an extension activates one of its own, and closes again
    // when only the default is left.
    function _fitDetails() {
        var empty = detailsPane.activePane === null || detailsPane.activePane.objectName === "defaultPane"
        if (empty)
            detailsPane.width = 0
        else if (!_detailsClosedByPerson && detailsPane.width === 0)
            detailsPane.width = detailsPane.implicitWidth
    }

    onClosing: logout()

    Component.onCompleted: Controls.Utils.placeWindow(window, null)

    // A dialog that is modal over the window makes the window refuse to
    // close; the session ends all the same, and the dialogs go with the
    // process.
    function forceQuit() {
        close()
        if (visible) {
            visible = false
            logout()
        }
    }

    function _send(name, data) {
        if (typeof sendEvent === "function")
            sendEvent(name, data)
    }

    Component {
        id: shortcutComponent
        Shortcut {}
    }

    Controls.WindowGeometryStore {
        window: window
        key: "window"
    }

    Navigation {
        id: navigationPane
        objectName: "navigation"
        anchors { left: parent.left; top: parent.top; bottom: parent.bottom }
        width: implicitWidth
        sendEvent: window._send
    }

    // The 1-pixel handle of the navigation pane, grabbed a little wider.
    Rectangle {
        id: navigationHandle
        anchors { left: navigationPane.right; top: parent.top; bottom: parent.bottom }
        width: 1
        color: "#2c3d55"

        MouseArea {
            objectName: "navigationHandle"
            anchors.centerIn: parent
            width: 7
            height: parent.height
            cursorShape: Qt.SplitHCursor
            property real pressX
            property real pressWidth
            onPressed: {
                pressX = mapToItem(null, mouse.x, mouse.y).x
                pressWidth = navigationPane.width
            }
            onPositionChanged: window.dragNavigationTo(pressWidth + mapToItem(null, mouse.x, mouse.y).x - pressX)
        }
    }

    Item {
        anchors { left: navigationHandle.right; right: parent.right; top: parent.top; bottom: parent.bottom }

        Toolbar {
            id: toolbarPane
            objectName: "toolbar"
            anchors { left: parent.left; right: detailsArea.visible ? detailsArea.left : parent.right; top: parent.top }
            sendEvent: window._send
        }

        Content {
            id: contentPane
            objectName: "content"
            anchors {
                left: parent.left
                right: detailsArea.visible ? detailsArea.left : parent.right
                top: toolbarPane.bottom
                bottom: parent.bottom
            }
        }

        Row {
            id: detailsArea
            anchors { right: parent.right; top: parent.top; bottom: parent.bottom }

            // The handle of the details pane with its open and close button.
            Item {
                id: detailsHandle
                width: 6
                height: parent.height

                Image {
                    anchors.fill: parent
                    source: "img/spliter_bkg.png"
                    fillMode: Image.Tile
                }
                MouseArea {
                    objectName: "detailsHandle"
                    anchors.fill: parent
                    cursorShape: Qt.SplitHCursor
                    property real pressX
                    property real pressWidth
                    onPressed: {
                        pressX = mapToItem(null, mouse.x, mouse.y).x
                        pressWidth = detailsPane.width
                    }
                    onPositionChanged: window.dragDetailsTo(pressWidth - (mapToItem(null, mouse.x, mouse.y).x - pressX))
                }
                Image {
                    id: detailsButton
                    objectName: "detailsButton"
                    anchors.centerIn: parent
                    source: detailsPane.width > 0 ? (buttonArea.containsMouse ? "img/spliter_collapse_hover.png" : "img/spliter_collapse.png")
                                                  : (buttonArea.containsMouse ? "img/spliter_expand_hover.png" : "img/spliter_expand.png")
                    MouseArea {
                        id: buttonArea
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: window.toggleDetails()
                    }
                }
            }

            Details {
                id: detailsPane
                objectName: "details"
                implicitWidth: 350
                width: 0
                height: parent.height
                clip: true
                onActivePaneChanged: window._fitDetails()
            }
        }
    }

    Controls.NotificationScreen {
        id: notification
        objectName: "notification"
        iconName: "critical"
    }
}
