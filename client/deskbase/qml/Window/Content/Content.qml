// The content area of the main window: headers above a stack of pages and
// a row of tab buttons below it, one per page; a tab is shown only while
// its page is enabled.
import QtQuick 2.15
import QtQuick.Layouts 1.3
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

Rectangle {
    id: content

    readonly property alias currentIndex: tabs.currentIndex
    readonly property alias count: tabs.count

    color: "#e5e7ea"

    function addHeader(component) {
        var header = component.createObject(headers)
        if (header)
            header.visible = true
        return header
    }

    function addTab(component, title) {
        var page = component.createObject(pages)
        if (!page)
            return page
        var button = tabComponent.createObject(tabs, { "text": title || "", "page": page })
        tabs.addItem(button)
        page.visible = Qt.binding(function () { return tabs.currentItem === button })
        page.enabledChanged.connect(_keepVisibleTab)
        if (tabs.count === 1)
            tabs.currentIndex = 0
        _keepVisibleTab()
        return page
    }

    // Shows the page that addTab returned; false when it is not a page of
    // this area or its tab is hidden.
    function showPage(page) {
        for (var i = 0; i < tabs.count; ++i) {
            var button = tabs.itemAt(i)
            if (button.page === page) {
                if (!button.visible)
                    return false
                tabs.currentIndex = i
                return true
            }
        }
        return false
    }

    // When the shown page's button goes, the first visible button is
    // selected instead.
    function _keepVisibleTab() {
        var current = tabs.currentItem
        if (current && current.visible)
            return
        for (var i = 0; i < tabs.count; ++i) {
            if (tabs.itemAt(i).visible) {
                tabs.currentIndex = i
                return
            }
        }
    }

    Component {
        id: tabComponent
        Controls.TabButton {
            property Item page
            bkgColorSelected: "white"
            visible: page ? page.enabled : false
            width: visible ? implicitWidth : 0
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Column {
            id: headers
            Layout.fillWidth: true
        }
        Item {
            id: pages
            objectName: "pages"
            Layout.fillWidth: true
            Layout.fillHeight: true
            onChildrenChanged: {
                for (var i = 0; i < children.length; ++i)
                    children[i].anchors.fill = pages
            }
        }
        Controls.TabBar {
            id: tabs
            objectName: "tabs"
            Layout.fillWidth: true
            visible: count > 0
        }
    }
}
