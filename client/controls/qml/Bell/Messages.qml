// The dark drop-down list of notifications, newest first.
import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls
import Tarvik.Nuvex.Orvo.Deskextras 1.0 as Deskextras

Controls.Popup {
    id: popup

    readonly property int count: entries.count
    readonly property alias entries: entries
    // The callbacks of the entries, in the list's order.
    property var _callbacks: []
    // The client's extension registry; a test may put one of its own on the
    // engine under the same name.
    readonly property var _registry: typeof Extensions !== "undefined" && Extensions ? Extensions
                                                                                      : Deskextras.Extensions

    signal messagesClosed(var messages)

    width: 450
    height: 300
    padding: 0
    dim: true
    focus: true
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutsideParent

    function _entry(i) {
        var e = entries.get(i)
        return { id: e.id, category: e.category, source: e.source, text: e.text, time: e.time,
                 clickable: e.clickable, linkEnabled: e.linkEnabled, workflowId: e.workflowId }
    }

    function addMessage(message) {
        var hasId = message.id !== undefined && message.id !== null && message.id !== ""
        for (var i = 0; i < entries.count; ++i) {
            var e = entries.get(i)
            var entryHasId = e.id !== ""
            if (hasId && entryHasId && e.id === String(message.id))
                return
            if (e.text === message.text && ((hasId && e.id === String(message.id)) || (!hasId && !entryHasId))) {
                entries.remove(i)
                _callbacks.splice(i, 1)
                break
            }
        }
        var now = new Date()
        var time
        if (message.time instanceof Date && !isNaN(message.time.getTime())) {
            var startOfToday = new Date(now.getFullYear(), now.getMonth(), now.getDate())
            time = Qt.formatDateTime(message.time, message.time > startOfToday ? "hh:mm:ss" : "dd.MM.yyyy hh:mm:ss")
        } else {
            time = Qt.formatDateTime(now, "hh:mm:ss")
        }
        if (opened)
            close()
        entries.insert(0, { id: hasId ? String(message.id) : "", category: message.category || "info",
                            source: message.source || "", text: message.text || "", time: time,
                            clickable: typeof message.onClicked === "function", linkEnabled: false,
                            workflowId: message.workflowId ? String(message.workflowId) : "" })
        _callbacks.splice(0, 0, { onClicked: message.onClicked, onLinkClicked: message.onLinkClicked })
    }

    function popBack() {
        if (entries.count === 0)
            return
        entries.remove(entries.count - 1)
        _callbacks.pop()
    }

    function clear() {
        var all = []
        for (var i = 0; i < entries.count; ++i)
            all.push(_entry(i))
        messagesClosed(all)
        entries.clear()
        _callbacks = []
        close()
    }

    function removeAt(i) {
        var closed = _entry(i)
        entries.remove(i)
        _callbacks.splice(i, 1)
        messagesClosed([closed])
        if (entries.count === 0)
            close()
    }

    function _enableLinks() {
        var ids = []
        for (var i = 0; i < entries.count; ++i) {
            entries.setProperty(i, "linkEnabled", false)
            var id = entries.get(i).workflowId
            if (id !== "" && ids.indexOf(id) < 0)
                ids.push(id)
        }
        if (ids.length === 0)
            return
        popup._registry.dataServerProxy.getWorkflowViews({ filter: { workflows_id: ids } }, function (reply) {
            var views = reply && reply.views ? reply.views : (reply && reply.workflow_views ? reply.workflow_views : [])
            for (var v = 0; v < views.length; ++v) {
                var seen = views[v].workflow ? String(views[v].workflow.id) : ""
                for (var j = 0; j < entries.count; ++j)
                    if (entries.get(j).workflowId === seen)
                        entries.setProperty(j, "linkEnabled", true)
            }
        }, function (error) {
            console.warn(JSON.stringify(error))
        })
    }

    function clickText(i) {
        var callbacks = _callbacks[i]
        if (!entries.get(i).clickable)
            return
        close()
        callbacks.onClicked()
    }

    function clickLink(i, link) {
        var callbacks = _callbacks[i]
        if (typeof callbacks.onLinkClicked !== "function")
            return
        close()
        callbacks.onLinkClicked(link)
    }

    function goToWorkflow(i) {
        var id = entries.get(i).workflowId
        if (id === "")
            return
        popup._registry.sendEvent("orvo_basic.WORKFLOW_FILTER", { filter: { workflows_id: [id] }, isCustomFilter: false })
    }

    onAboutToShow: _enableLinks()

    ListModel {
        id: entries
    }

    background: Rectangle {
        color: "#36465d"
        radius: 3
    }

    contentItem: Item {
        Rectangle {
            id: header
            width: parent.width
            height: 40
            color: "#ff8a2c"
            radius: 3
            Text {
                anchors.verticalCenter: header.verticalCenter
                x: 15
                text: qsTr("Сообщения")
                color: "white"
                font.pointSize: 11
                renderType: Text.NativeRendering
            }
        }

        ListView {
            id: list
            objectName: "list"
            y: header.height
            width: parent.width
            height: parent.height - header.height - 20
            clip: true
            model: entries
            cacheBuffer: 100000
            T.ScrollBar.vertical: Controls.ScrollBar {
                width: 10
                handleColor: "#616e80"
                handleColorPressed: "#54606f"
                policy: list.contentHeight > list.height ? T.ScrollBar.AlwaysOn : T.ScrollBar.AlwaysOff
            }
            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.NoButton
                onWheel: {
                    if (entries.count === 0)
                        return
                    var bar = list.T.ScrollBar.vertical
                    var step = 2.3 / entries.count
                    bar.position = Math.max(0, Math.min(1 - bar.size, bar.position + (wheel.angleDelta.y > 0 ? -step : step)))
                }
            }

            delegate: Rectangle {
                id: entryItem
                objectName: "message_" + index
                width: list.width
                height: column.implicitHeight + 10
                color: hover.containsMouse ? "#252e40" : "transparent"

                MouseArea {
                    id: hover
                    anchors.fill: entryItem
                    hoverEnabled: true
                    acceptedButtons: Qt.NoButton
                }
                Image {
                    x: 15
                    y: 5
                    source: "img/" + (model.category === "warning" || model.category === "error" ? model.category : "info") + ".png"
                }
                Column {
                    id: column
                    x: 15 + 16 + 15
                    y: 5
                    width: entryItem.width - x - 30
                    spacing: 2
                    Text {
                        objectName: "text"
                        width: column.width
                        text: model.text
                        textFormat: Text.StyledText
                        color: "#b4c4ce"
                        linkColor: "#b4c4ce"
                        wrapMode: Text.Wrap
                        font.underline: model.clickable && textHover.containsMouse
                        renderType: Text.NativeRendering
                        onLinkActivated: popup.clickLink(index, link)
                        MouseArea {
                            id: textHover
                            anchors.fill: parent
                            hoverEnabled: true
                            acceptedButtons: parent.hoveredLink !== "" ? Qt.NoButton : Qt.LeftButton
                            cursorShape: model.clickable ? Qt.PointingHandCursor : Qt.ArrowCursor
                            onClicked: popup.clickText(index)
                        }
                    }
                    Controls.LinkButton {
                        objectName: "goTo"
                        text: qsTr("Перейти к запросу")
                        visible: model.linkEnabled
                        onClicked: popup.goToWorkflow(index)
                    }
                    Text {
                        text: model.time
                        color: "#587195"
                        renderType: Text.NativeRendering
                    }
                }
                Controls.ImageButton {
                    objectName: "close"
                    x: entryItem.width - width - 10
                    y: 5
                    image: "img/close_normal.png"
                    imageHover: "img/close_hover.png"
                    visible: hover.containsMouse || hovered
                    onClicked: popup.removeAt(index)
                }
            }
        }

        Controls.LinkButton {
            objectName: "clearAll"
            anchors.horizontalCenter: parent.horizontalCenter
            y: parent.height - height - 5
            text: qsTr("Очистить все")
            textColor: "#b4c4ce"
            onClicked: popup.clear()
        }

        Image {
            objectName: "sizeGrip"
            x: 0
            y: parent.height - 12
            source: "img/size_grip.png"
            MouseArea {
                property point start
                property size startSize
                anchors.fill: parent
                cursorShape: Qt.SizeBDiagCursor
                onPressed: {
                    start = mapToItem(null, mouse.x, mouse.y)
                    startSize = Qt.size(popup.width, popup.height)
                }
                onPositionChanged: {
                    var p = mapToItem(null, mouse.x, mouse.y)
                    var window = popup.parent ? popup.parent.Window.window : null
                    if (p.x < 12 || (window && p.y > window.height - 12))
                        return
                    var w = startSize.width + (start.x - p.x)
                    var h = startSize.height + (p.y - start.y)
                    if (w > 450) {
                        popup.x -= w - popup.width
                        popup.width = w
                    }
                    if (h > 300)
                        popup.height = h
                }
            }
        }
    }
}
