// The styled combo box; its drop-down fits the widest entry and the room
// left in the surrounding scroll view or root item.
import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

T.ComboBox {
    id: control

    readonly property real defaultImplicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                                                          implicitContentWidth + leftPadding + rightPadding)
    property alias popupListView: list
    property Item rootObject: null
    property Item scrollView: null
    property real maxPopupHeight: 500
    property color textColor: "#484d50"
    property color bkgColor: "transparent"
    property color bkgColorPressed: "white"
    property color borderColor: "#cccccc"
    property color borderColorPressed: "#fba940"
    property color borderColorHover: "#fba940"
    property color popupBkgColor: "#f3f4f5"
    property color popupBorderColor: "#dfe0e5"
    property bool adjustPopupWidthToControl: false
    property bool invalidCurrentIndexOnCreate: false
    property int borderWidth: 1
    property real popupOffset: -1
    property int wrapMode: Text.NoWrap

    function entryText(entry) {
        if (entry === undefined || entry === null)
            return ""
        if (textRole !== "" && typeof entry === "object") {
            var t = entry[textRole]
            return t === undefined || t === null ? "" : String(t)
        }
        return String(entry)
    }

    function _updateMaxPopupHeight() {
        var limit = 500
        var area = scrollView ? (scrollView.flickableItem ? scrollView.flickableItem : scrollView) : rootObject
        if (area) {
            var bottom = control.mapToItem(area, 0, control.height).y
            limit = Math.min(500, area.height - bottom)
        }
        maxPopupHeight = limit
    }

    function _fitPopupWidth() {
        // Called a moment after opening: the box may be gone by then.
        if (!list || !popup)
            return
        var width = control.width
        if (!adjustPopupWidthToControl) {
            for (var i = 0; i < list.count; ++i) {
                var item = list.itemAtIndex(i)
                if (item)
                    width = Math.max(width, item.implicitWidth)
            }
        }
        list.width = width
        popup.width = width + popup.leftPadding + popup.rightPadding
    }

    implicitWidth: defaultImplicitWidth
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding,
                             implicitIndicatorHeight + topPadding + bottomPadding)
    padding: 5
    leftPadding: 9
    rightPadding: 9 + (indicator ? indicator.width + spacing : 0)
    spacing: 8
    hoverEnabled: true
    opacity: enabled ? 1.0 : 0.5

    Component.onCompleted: {
        if (invalidCurrentIndexOnCreate)
            currentIndex = -1
    }

    Connections {
        target: control.scrollView ? (control.scrollView.flickableItem ? control.scrollView.flickableItem
                                                                        : control.scrollView) : null
        ignoreUnknownSignals: true
        function onContentYChanged() { control._updateMaxPopupHeight() }
    }

    delegate: Controls.ItemDelegate {
        id: entry
        width: control.adjustPopupWidthToControl ? control.width : Math.max(implicitWidth, list.width)
        height: control.wrapMode === Text.NoWrap ? 30 : implicitHeight
        padding: 5
        leftPadding: 9
        highlighted: control.highlightedIndex === index
        hoverEnabled: true
        contentItem: Text {
            text: control.textRole !== "" && !Array.isArray(control.model)
                  ? control.entryText(model[control.textRole]) : control.entryText(modelData)
            color: entry.highlighted || control.currentIndex === index ? "white" : "#484d50"
            font: control.font
            wrapMode: control.wrapMode
            elide: control.wrapMode === Text.NoWrap ? Text.ElideRight : Text.ElideNone
            verticalAlignment: Text.AlignVCenter
            renderType: Text.NativeRendering
        }
        background: Rectangle {
            color: entry.highlighted || control.currentIndex === index ? "#fba940" : "transparent"
            border.width: entry.hovered ? 1 : 0
            border.color: "#fba940"
        }
    }

    indicator: Image {
        x: control.width - width - control.spacing
        y: (control.height - height) / 2
        source: control.hovered ? "img/drop_indicator_hover.png" : "img/drop_indicator.png"
    }

    contentItem: Text {
        text: control.displayText
        font: control.font
        color: control.textColor
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        renderType: Text.NativeRendering
    }

    background: Rectangle {
        implicitWidth: 50
        implicitHeight: 26
        color: control.down || control.popup.visible ? control.bkgColorPressed : control.bkgColor
        // Reached by the keyboard: the darker, wider border of the buttons.
        border.width: control.visualFocus ? 2 : control.borderWidth
        border.color: control.visualFocus ? "#2c3d55"
                                          : control.hovered ? control.borderColorHover
                                                            : control.down || control.popup.visible
                                                              ? control.borderColorPressed : control.borderColor
    }

    popup: T.Popup {
        y: control.height + control.popupOffset
        width: control.width
        implicitHeight: Math.min(list.contentHeight + topPadding + bottomPadding, control.maxPopupHeight)
        padding: 1

        onAboutToShow: control._updateMaxPopupHeight()
        onOpened: Controls.Utils.delayCall(10, control._fitPopupWidth)

        contentItem: ListView {
            id: list
            clip: true
            implicitHeight: contentHeight
            model: control.popup.visible ? control.delegateModel : null
            currentIndex: control.highlightedIndex
            cacheBuffer: 10000
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: Controls.ScrollBar {
                policy: list.contentHeight > list.height ? T.ScrollBar.AlwaysOn : T.ScrollBar.AlwaysOff
            }
        }

        background: Rectangle {
            color: control.popupBkgColor
            border.color: control.popupBorderColor
        }
    }
}
