// A text field that suggests matching entries of a list of strings after a
// pause in typing; an exact entry is chosen at once.
import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

Controls.TextField {
    id: field

    property var model: []
    readonly property string textRole: ""
    readonly property int count: model ? model.length : 0
    property int currentIndex: -1
    property int popupTimeout: 300
    property int listCacheBuffer: 10000
    property Item rootObject: null
    property Item scrollView: null
    property real maxPopupHeight: 500
    property Component delegate: suggestion
    property var delegateModel: []
    readonly property alias popup: suggestions
    readonly property alias listView: list
    property var _map: []
    property bool _internal: false
    // An entry was chosen since the last typed change.
    property bool _chosen: false

    function _fold(text) {
        return text.replace(/\s+/g, " ").trim()
    }

    function _setText(text) {
        _internal = true
        field.text = text
        _internal = false
    }

    function _fill() {
        var folded = _fold(text).toLowerCase()
        var shown = []
        var map = []
        for (var i = 0; i < count; ++i) {
            if (folded === "" || String(model[i]).toLowerCase().indexOf(folded) >= 0) {
                shown.push(model[i])
                map.push(i)
            }
        }
        _map = map
        delegateModel = shown
        list.currentIndex = shown.length > 0 ? 0 : -1
    }

    function openSuggestions() {
        _fill()
        var area = scrollView ? (scrollView.flickableItem ? scrollView.flickableItem : scrollView) : rootObject
        maxPopupHeight = area ? Math.min(500, area.height - field.mapToItem(area, 0, field.height).y) : 500
        suggestions.open()
    }

    function _choose(position) {
        var index = _map[position]
        currentIndex = index
        _chosen = true
        if (String(model[index]) !== _fold(text))
            _setText(String(model[index]))
        suggestions.close()
    }

    onTextChanged: {
        if (_internal)
            return
        pause.stop()
        currentIndex = -1
        _chosen = false
        var exact = model ? model.indexOf(_fold(text)) : -1
        if (exact >= 0) {
            currentIndex = exact
            _chosen = true
        } else {
            pause.start()
        }
    }

    onActiveFocusChanged: {
        if (activeFocus)
            return
        pause.stop()
        suggestions.close()
        if (!_chosen)
            currentIndex = -1
    }

    Keys.onPressed: {
        switch (event.key) {
        case Qt.Key_Up:
            if (suggestions.opened && list.currentIndex > 0)
                --list.currentIndex
            break
        case Qt.Key_Down:
            if (suggestions.opened && list.currentIndex < list.count - 1)
                ++list.currentIndex
            break
        case Qt.Key_Escape:
            if (suggestions.opened) {
                suggestions.close()
            } else {
                _setText("")
                cursorPosition = 0
            }
            break
        case Qt.Key_Return:
        case Qt.Key_Enter:
            if (suggestions.opened && list.currentIndex >= 0)
                _choose(list.currentIndex)
            break
        default:
            return
        }
        event.accepted = true
    }

    Timer {
        id: pause
        interval: field.popupTimeout
        onTriggered: {
            if (field.activeFocus)
                field.openSuggestions()
        }
    }

    implicitWidth: 200
    rightPadding: arrowButton.width + 12 + (clearButton.visible ? clearButton.width + 6 : 0)

    background: Rectangle {
        implicitWidth: 120
        implicitHeight: 26
        color: "white"
        border.width: 1
        border.color: field.activeFocus ? "#fba940" : "#cccccc"
    }

    Controls.ImageButton {
        id: arrowButton
        objectName: "arrowButton"
        x: field.width - width - 6
        anchors.verticalCenter: parent.verticalCenter
        image: "img/drop_indicator.png"
        imageHover: "img/drop_indicator_hover.png"
        enabled: field.text !== "" || field.count > 0
        onActiveFocusChanged: if (activeFocus) field.forceActiveFocus()
        onClicked: {
            if (suggestions.opened) {
                suggestions.close()
            } else {
                field.forceActiveFocus()
                field.openSuggestions()
            }
        }
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.NoButton
            cursorShape: Qt.PointingHandCursor
        }
    }

    Controls.ImageButton {
        id: clearButton
        objectName: "clearButton"
        x: arrowButton.x - width - 6
        anchors.verticalCenter: parent.verticalCenter
        image: "img/x.png"
        imageHover: "img/x_hover.png"
        visible: field.text !== ""
        onActiveFocusChanged: if (activeFocus) field.forceActiveFocus()
        onClicked: {
            field.text = ""
            field.forceActiveFocus()
            field.openSuggestions()
        }
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.NoButton
            cursorShape: Qt.PointingHandCursor
        }
    }

    Component {
        id: suggestion
        Controls.ItemDelegate {
            id: entry
            width: list.width
            height: 30
            padding: 5
            highlighted: ListView.isCurrentItem
            focusPolicy: Qt.NoFocus
            contentItem: Text {
                text: String(modelData)
                color: entry.highlighted ? "white" : "#484d50"
                elide: Text.ElideRight
                verticalAlignment: Text.AlignVCenter
                font: field.font
                renderType: Text.NativeRendering
            }
            background: Rectangle {
                color: entry.highlighted ? "#fba940" : "transparent"
                border.width: entry.hovered ? 1 : 0
                border.color: "#fba940"
            }
            onClicked: field._choose(index)
        }
    }

    T.Popup {
        id: suggestions
        objectName: "suggestions"
        y: field.height - 1
        width: field.width
        height: Math.min(list.contentHeight + 2, field.maxPopupHeight)
        padding: 1
        closePolicy: T.Popup.NoAutoClose
        focus: false

        background: Rectangle {
            color: "#f3f4f5"
            border.color: "#dfe0e5"
        }

        contentItem: ListView {
            id: list
            clip: true
            cacheBuffer: field.listCacheBuffer
            model: field.delegateModel
            delegate: field.delegate
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: Controls.ScrollBar {
                policy: list.contentHeight > list.height ? T.ScrollBar.AlwaysOn : T.ScrollBar.AlwaysOff
            }
        }
    }
}
