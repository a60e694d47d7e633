// A view that scrolls the one item given as its content, with the styled
// scroll bars shown by policy.
import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

T.Control {
    id: control

    default property alias content: flickable.flickableData
    property int scrollBarWidth: 14
    property color scrollBarBkgColor: "transparent"
    property color scrollBarHandleColor: "#b7bdc5"
    property color scrollBarHandleColorPressed: "#a6acb3"
    property int verticalScrollBarPolicy: Qt.ScrollBarAsNeeded
    property int horizontalScrollBarPolicy: Qt.ScrollBarAsNeeded
    readonly property alias flickableItem: flickable
    readonly property alias viewport: viewportItem
    readonly property Item _child: flickable.contentItem.children.length > 0 ? flickable.contentItem.children[0] : null

    function _shown(policy, needed) {
        return policy === Qt.ScrollBarAlwaysOn || (policy === Qt.ScrollBarAsNeeded && needed)
    }

    // Whether each bar is on show, decided once the sizes have settled: a
    // bar takes room from the content, whose text then wraps anew and
    // changes its height, which decides the bar again.
    property bool _vShown: false
    property bool _hShown: false

    function _placeBars() {
        _vShown = _shown(verticalScrollBarPolicy, flickable.contentHeight > height)
        _hShown = _shown(horizontalScrollBarPolicy, flickable.contentWidth > width)
    }

    onWidthChanged: Qt.callLater(_placeBars)
    onHeightChanged: Qt.callLater(_placeBars)
    onVerticalScrollBarPolicyChanged: Qt.callLater(_placeBars)
    onHorizontalScrollBarPolicyChanged: Qt.callLater(_placeBars)
    Component.onCompleted: _placeBars()

    implicitWidth: _child ? _child.implicitWidth : 0
    implicitHeight: _child ? _child.implicitHeight : 0

    Flickable {
        id: flickable
        anchors.fill: parent
        anchors.rightMargin: control._vShown ? control.scrollBarWidth : 0
        anchors.bottomMargin: control._hShown ? control.scrollBarWidth : 0
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        contentWidth: control._child ? control._child.width : 0
        contentHeight: control._child ? control._child.height : 0
        ScrollBar.vertical: vBar
        ScrollBar.horizontal: hBar
        onContentWidthChanged: Qt.callLater(control._placeBars)
        onContentHeightChanged: Qt.callLater(control._placeBars)
    }

    Item {
        id: viewportItem
        x: 0
        y: 0
        width: flickable.width
        height: flickable.height
    }

    Controls.ScrollBar {
        id: vBar
        x: control.width - width
        y: 0
        width: control.scrollBarWidth
        height: flickable.height
        orientation: Qt.Vertical
        visible: control._vShown
        policy: control._vShown ? T.ScrollBar.AlwaysOn : T.ScrollBar.AlwaysOff
        bkgColor: control.scrollBarBkgColor
        handleColor: control.scrollBarHandleColor
        handleColorPressed: control.scrollBarHandleColorPressed
    }

    Controls.ScrollBar {
        id: hBar
        x: 0
        y: control.height - height
        width: flickable.width
        height: control.scrollBarWidth
        orientation: Qt.Horizontal
        visible: control._hShown
        policy: control._hShown ? T.ScrollBar.AlwaysOn : T.ScrollBar.AlwaysOff
        bkgColor: control.scrollBarBkgColor
        handleColor: control.scrollBarHandleColor
        handleColorPressed: control.scrollBarHandleColorPressed
    }
}
