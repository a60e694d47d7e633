// A choice over a long list: a button whose drop-down holds a search field
// that filters the entries by substring.
import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

T.Button {
    id: control

    property var model: []
    property string textRole
    readonly property int count: _count(model)
    property int currentIndex: -1
    readonly property string currentText: currentIndex >= 0 && currentIndex < count ? _textOf(_entry(currentIndex)) : caption
    property string displayText: currentText
    property string caption: ""
    property bool clearCurrentIndexOnModelChanged: false
    property bool mandatory: true
    property bool initializeEmptyModel: false
    property int searchFieldVisibleItems: -1
    property var minLengthSearchField
    property int listCacheBuffer: 10000
    property var popupMinimumWidth
    property alias popupWidth: dropDown.width
    property alias popupHeight: dropDown.height
    readonly property bool popupOpened: dropDown.opened
    property int contentElide: Text.ElideRight
    property int contentWrapMode: Text.NoWrap
    property color textColor: "#484d50"
    property color bkgColor: "transparent"
    property color bkgColorPressed: "white"
    property color borderColor: "#cccccc"
    property color borderColorPressed: "#fba940"
    property color borderColorHover: "#fba940"
    property int borderWidth: 1
    property real bkgRadius: 0
    property Item rootObject: null
    property Item scrollView: null
    property real maxPopupHeight: 500
    property Component delegate: entryDelegate
    property var delegateModel: []
    readonly property alias popup: dropDown
    readonly property alias searchField: search
    readonly property alias listView: list
    // List position -> model index while a search filters the list.
    property var _map: []
    property bool _filtered: false

    function _count(m) {
        if (!m)
            return 0
        return Array.isArray(m) ? m.length : (m.count !== undefined ? m.count : 0)
    }

    function _entry(i) {
        return Array.isArray(model) ? model[i] : model.get(i)
    }

    function _textOf(entry) {
        if (entry === undefined || entry === null)
            return ""
        if (textRole !== "") {
            var t = entry[textRole]
            return t === undefined || t === null ? "" : String(t)
        }
        return String(entry)
    }

    function find(value, role) {
        var r = role === undefined ? "text" : role
        for (var i = 0; i < count; ++i) {
            var e = _entry(i)
            if (e && e[r] === value)
                return i
        }
        return -1
    }

    function _filter() {
        var text = search.text
        var min = minLengthSearchField === undefined ? 1 : minLengthSearchField
        var all = []
        for (var i = 0; i < count; ++i)
            all.push(_entry(i))
        if (text === "" || text.length < min) {
            _filtered = false
            _map = []
            delegateModel = initializeEmptyModel ? [] : all
            return
        }
        var needle = text.toLowerCase()
        var shown = []
        var map = []
        for (var j = 0; j < all.length; ++j) {
            if (_textOf(all[j]).toLowerCase().indexOf(needle) >= 0) {
                shown.push(all[j])
                map.push(j)
            }
        }
        _filtered = true
        _map = map
        delegateModel = shown
    }

    function _choose(position) {
        currentIndex = _filtered ? _map[position] : position
        dropDown.close()
        if (search.menu)
            search.menu.close()
    }

    function _updateMaxPopupHeight() {
        var area = scrollView ? (scrollView.flickableItem ? scrollView.flickableItem : scrollView) : rootObject
        maxPopupHeight = area ? Math.min(500, area.height - control.mapToItem(area, 0, control.height).y) : 500
    }

    onModelChanged: {
        currentIndex = _count(model) > 0 ? (clearCurrentIndexOnModelChanged ? -1 : 0) : -1
        _filter()
    }

    onClicked: {
        search.text = ""
        _filter()
        _updateMaxPopupHeight()
        dropDown.open()
    }

    implicitWidth: Math.max(implicitBackgroundWidth, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight, implicitContentHeight + topPadding + bottomPadding)
    padding: 5
    leftPadding: 9
    rightPadding: 9 + arrow.width + 8 + (clearButton.visible ? clearButton.width + 6 : 0)
    hoverEnabled: true
    opacity: enabled ? 1.0 : 0.5

    contentItem: Text {
        text: control.displayText
        font: control.font
        color: control.textColor
        opacity: control.currentIndex < 0 ? 0.7 : 1.0
        elide: control.contentElide
        wrapMode: control.contentWrapMode
        verticalAlignment: Text.AlignVCenter
        renderType: Text.NativeRendering
    }

    background: Rectangle {
        implicitWidth: 120
        implicitHeight: 26
        radius: control.bkgRadius
        color: control.down || dropDown.visible ? control.bkgColorPressed : control.bkgColor
        border.width: control.borderWidth
        border.color: control.hovered ? control.borderColorHover
                                      : control.down || dropDown.visible ? control.borderColorPressed : control.borderColor
    }

    Image {
        id: arrow
        x: control.width - width - 8
        anchors.verticalCenter: parent.verticalCenter
        source: control.hovered ? "img/drop_indicator_hover.png" : "img/drop_indicator.png"
    }

    Controls.ImageButton {
        id: clearButton
        objectName: "clearButton"
        x: arrow.x - width - 6
        anchors.verticalCenter: parent.verticalCenter
        image: "img/x.png"
        imageHover: "img/x_hover.png"
        focusPolicy: Qt.NoFocus
        visible: !control.mandatory && control.currentIndex >= 0
        onClicked: control.currentIndex = -1
    }

    Component {
        id: entryDelegate
        Controls.ItemDelegate {
            id: entry
            width: list.width
            padding: 5
            highlighted: ListView.isCurrentItem
            contentItem: Text {
                text: control._textOf(modelData)
                color: entry.highlighted ? "white" : "#484d50"
                wrapMode: Text.WrapAnywhere
                font: control.font
                renderType: Text.NativeRendering
            }
            background: Rectangle {
                color: entry.highlighted ? "#fba940" : "transparent"
                border.width: entry.hovered ? 1 : 0
                border.color: "#fba940"
            }
            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.NoButton
                cursorShape: Qt.PointingHandCursor
            }
            onClicked: control._choose(index)
        }
    }

    T.Popup {
        id: dropDown
        objectName: "dropDown"
        y: control.height - 1
        width: Math.max(control.width, control.popupMinimumWidth === undefined ? 0 : control.popupMinimumWidth)
        height: Math.min(column.implicitHeight + 2, control.maxPopupHeight)
        padding: 1

        background: Rectangle {
            color: "#f3f4f5"
            border.color: "#dfe0e5"
        }

        contentItem: Column {
            id: column
            spacing: 0

            Controls.SearchTextField {
                id: search
                objectName: "search"
                width: parent.width
                placeholderText: qsTr("Поиск")
                visible: control.searchFieldVisibleItems < 0 || control.count >= control.searchFieldVisibleItems
                onTextChanged: control._filter()
            }

            ListView {
                id: list
                objectName: "list"
                width: parent.width
                height: Math.min(contentHeight, control.maxPopupHeight - (search.visible ? search.height : 0) - 2)
                clip: true
                cacheBuffer: control.listCacheBuffer
                model: control.delegateModel
                delegate: control.delegate
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: Controls.ScrollBar {
                    policy: list.contentHeight > list.height ? T.ScrollBar.AlwaysOn : T.ScrollBar.AlwaysOff
                }
            }
        }
    }
}
