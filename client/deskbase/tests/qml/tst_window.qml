// The main window filled by the test extensions: placing, selection, the
// width rules, counters, the toolbar and the details pane.
import QtQuick 2.15
import QtTest 1.2
import QtQuick.Window 2.15
import Tarvik.Nuvex.Orvo.Deskbase 1.0 as Deskbase
import Tarvik.Nuvex.Orvo.Deskextras 1.0
import Tarvik.Nuvex.Orvo.Viewkit 1.0 as Viewkit

TestCase {
    id: testCase
    name: "Window"
    when: windowShown

    property var app: null
    property var window: app ? app.window : null
    property var heard: []
    property var savedCache

    Component {
        id: appComponent
        Deskbase.App {
            property var lifecycle: []
            relativeDataFolder: "orvo_client_2"
            function stop() { lifecycle = lifecycle.concat(["stop"]) }
            function forceLogout() { lifecycle = lifecycle.concat(["forceLogout"]) }
        }
    }

    Component {
        id: headerComponent
        Rectangle { width: 10; height: 10; visible: false }
    }

    function initTestCase() {
        savedCache = Viewkit.Bl.cache
        Viewkit.Bl.cache = { "me": { "settings": { "useMonitoringCounters": true } } }
    }

    function cleanupTestCase() {
        Viewkit.Bl.cache = savedCache
    }

    // Every test starts from a fresh window filled by the activated demo.
    function init() {
        messages.clear()
        heard = []
        app = appComponent.createObject(testCase)
        app.config = { "logEvents": false, "extensionsFolder": fixtures + "/extensions" }
        app.loadMainWindow()
        Extensions.loadDescriptors(app.extensionsFolder, "online")
        var names = ["app.NAVIGATION_SELECTED", "app.NAVIGATION_DESELECTED", "app.EXTENSION_ACTIVATED",
                     "demo.INBOX", "demo.REPORTS", "demo.USER", "demo.QUIT", "demo.SHORTCUT"]
        names.forEach(function (name) {
            app.onEvent(name, function (eventName, data) { testCase.heard = testCase.heard.concat([eventName]) })
        })
        app.sendEvent("app.STARTED")
        verify(window)
        tryCompare(window, "visible", true)
    }

    function cleanup() {
        var old = app
        app = null
        old.destroy()
        wait(0)
    }

    // Lays out what changed before a click aims: the positioners place their
    // children at the next frame otherwise, which may come between aiming
    // and the click. Inner positioners first, their sizes move the outer.
    function settle() {
        layOut(window.contentItem.parent)
    }

    function layOut(item) {
        for (var i = 0; i < item.children.length; ++i)
            layOut(item.children[i])
        if (typeof item.forceLayout === "function")
            item.forceLayout()
    }

    function demo() {
        return Extensions.main("orvo_demo")
    }

    function element(name) {
        var found = window.getUiElement(name)
        verify(found, "no element " + name)
        return found
    }

    function test_window_frame() {
        // 1400 x 800 where the screen has room for it and its frame.
        compare(window.width, Math.min(1400, Screen.desktopAvailableWidth - 16))
        compare(window.height, Math.min(800, Screen.desktopAvailableHeight - 40))
        verify(window.x >= 0 && window.x + window.width <= Screen.desktopAvailableWidth)
        verify(window.y >= 0 && window.y + window.height <= Screen.desktopAvailableHeight)
        compare(window.minimumWidth, 640)
        compare(window.minimumHeight, 480)
        compare(window.title, "ORVO Client 2")
        compare(window.navigation.width, 250)
        compare(window.details.width, 350)
        compare(window.toolbar.height, 46)
        compare(window.getUiElement("never_registered"), undefined)
    }

    function test_placing() {
        compare(heard, ["app.EXTENSION_ACTIVATED:orvo_demo"])
        compare(element("inbox").extension.descriptor.config.name, "orvo_demo")
        compare(element("inbox").itemsCount, 2)
        compare(String(element("inbox").icon), "file://" + fixtures + "/extensions/orvo_demo/icon.png")
        compare(String(element("reports").icon), "qrc:///tarvik.nuvex.orvo.deskbase/qml/Window/Toolbar/img/bell.png")
        compare(element("user_tool_button").text, "Пользователь")
        compare(element("user_tool_button").menu.count, 2)
        compare(element("about").text, "О программе")
        compare(String(element("about").iconDisabled), "file://" + fixtures + "/extensions/orvo_demo/about_off.png")
        compare(element("quit").text, "Выход")
        compare(window.content.count, 2)
        verify(element("list_tab"))
        verify(element("archive_tab"))
        verify(element("demo_header").visible)
        verify(element("content_header").visible)
        compare(element("demo_header").minimized, false)
        window.navigation.showMinimized(true)
        compare(element("demo_header").minimized, true, "a header follows the pane's mode")
        compare(window.details.activePane, element("demo_pane"))
        compare(element("demo_shortcut").sequence, "Ctrl+E")

        compare(messages.texts().length, 0, messages.texts().join("\n"))
    }

    // What cannot be placed is logged and left out; the rest is placed.
    function test_placing_faults() {
        app.sendEvent("demo.FAULTY")
        verify(Extensions.activated["orvo_faulty"] !== undefined)
        var logs = messages.texts().join("\n")
        verify(logs.indexOf("no category for group [orphan]") >= 0, logs)
        verify(logs.indexOf("no group or category for item [lost]") >= 0, logs)
        verify(logs.indexOf("toolbar button [missing_button] not found") >= 0, logs)
        verify(/loading \[file:.*orvo_faulty\/Broken\.qml\] failed: /.test(logs), logs)
        compare(window.getUiElement("orphan"), undefined)
        compare(window.getUiElement("lost"), undefined)
        compare(window.getUiElement("stray"), undefined)
        compare(window.getUiElement("broken_tab"), undefined)
        compare(window.getUiElement("broken_pane"), undefined)
        compare(window.content.count, 2)
        compare(window.details.activePane, element("demo_pane"))
        compare(element("found").text, "На месте")
        compare(element("user_tool_button").menu.count, 2)
    }

    function test_navigation_snapping_data() {
        return [
            { tag: "151 keeps normal mode", to: 151, width: 151, minimized: false },
            { tag: "150 snaps", to: 150, width: 92, minimized: true },
            { tag: "100 snaps", to: 100, width: 92, minimized: true },
            { tag: "500 is the maximum", to: 620, width: 500, minimized: false },
            { tag: "300 stays", to: 300, width: 300, minimized: false },
        ]
    }

    function test_navigation_snapping(data) {
        var handle = findChild(window.contentItem, "navigationHandle")
        verify(handle)
        var y = handle.height / 2
        mousePress(handle, 3, y)
        mouseMove(handle, 3 + data.to - 250, y)
        mouseRelease(handle, 3 + data.to - 250, y)
        compare(window.navigation.width, data.width)
        compare(window.navigation.minimized, data.minimized)
    }

    function test_navigation_leaves_minimized_mode() {
        window.dragNavigationTo(120)
        verify(window.navigation.minimized)
        window.dragNavigationTo(151)
        verify(!window.navigation.minimized)
        compare(window.navigation.width, 151)
        window.navigation.showMinimized(false)
        compare(window.navigation.width, 250)
    }

    function test_details_snapping_data() {
        return [
            { tag: "271 keeps it", to: 271, width: 271 },
            { tag: "270 closes it", to: 270, width: 0 },
            { tag: "700 is the maximum", to: 760, width: 700 },
        ]
    }

    function test_details_snapping(data) {
        var handle = findChild(window.contentItem, "detailsHandle")
        verify(handle)
        var y = 100
        mousePress(handle, 3, y)
        mouseMove(handle, 3 + 350 - data.to, y)
        mouseRelease(handle, 3 + 350 - data.to, y)
        compare(window.details.width, data.width)
    }

    function test_details_button() {
        var button = findChild(window.contentItem, "detailsButton")
        compare(String(button.source), "qrc:/tarvik.nuvex.orvo.deskbase/qml/Window/img/spliter_collapse.png")
        window.dragDetailsTo(270)
        compare(window.details.width, 0)
        compare(String(button.source), "qrc:/tarvik.nuvex.orvo.deskbase/qml/Window/img/spliter_expand.png")
        settle()
        mouseClick(button)
        compare(window.details.width, 350)
        settle()
        mouseClick(button)
        compare(window.details.width, 0)
        window.hideDetails()
        verify(!findChild(window.contentItem, "detailsHandle").visible)
    }

    // The empty default pane takes no room; an extension's pane opens it,
    // unless the person closed it.
    function test_details_open_only_with_a_pane() {
        var details = window.details
        compare(details.width, 350)
        details.activatePane()
        compare(details.width, 0, "the default pane is empty")
        details.activatePane("demo_pane")
        compare(details.width, 350)
        window.toggleDetails()
        compare(details.width, 0)
        details.activatePane()
        details.activatePane("demo_pane")
        compare(details.width, 0, "closed by the person, it stays closed")
        window.toggleDetails()
        compare(details.width, 350)
        window.dragDetailsTo(200)
        details.activatePane()
        details.activatePane("demo_pane")
        compare(details.width, 0, "dragged shut, it stays closed")
    }

    function test_details_panes() {
        var details = window.details
        var pane = element("demo_pane")
        compare(details.getActivePane(), pane)
        details.activatePane()
        compare(details.getActivePane().objectName, "defaultPane")
        details.activatePane("demo_pane")
        compare(details.activePane, pane)
        messages.clear()
        details.activatePane("nobody")
        verify(messages.contains("unknown details pane [nobody]"))
        compare(details.activePane, pane, "an unknown name changes nothing")
        // A pane named like the default still never lands at index 0.
        var another = details.addPane("first", headerComponent, false)
        compare(details.activePane, pane)
        details.activatePane("first")
        compare(details.activePane, another)
        verify(details.activePane.objectName !== "defaultPane")
    }

    function test_selection_order() {
        var reports = element("reports")
        var group = element("inbox")
        group.expanded = true
        var item = element("inbox_new")
        waitForRendering(window.contentItem)
        settle()
        mouseClick(reports)
        compare(window.navigation.selectedItem, reports)
        // The first selection activates the extension waiting for it, first.
        compare(heard, ["app.EXTENSION_ACTIVATED:orvo_demo", "app.EXTENSION_ACTIVATED:orvo_plain",
                        "app.NAVIGATION_SELECTED:reports", "demo.REPORTS"])
        heard = []
        settle()
        mouseClick(item)
        compare(heard, ["app.NAVIGATION_DESELECTED:reports", "app.NAVIGATION_SELECTED:inbox_new"])
        verify(!reports.selected)
        verify(item.selected)
        verify(group.childrenSelected)
        compare(demo().calls, ["openItem:reports", "openItem:inbox_new"])

        // A group is selected the same way and hands itself to its callback.
        heard = []
        settle()
        mouseClick(findChild(group, "groupHeader"))
        compare(heard, ["app.NAVIGATION_DESELECTED:inbox_new", "app.NAVIGATION_SELECTED:inbox", "demo.INBOX"])
        verify(!group.childrenSelected)
        compare(demo().calls[2], "openInbox:inbox")
    }

    // Tab reaches a navigation item; Return chooses it as a click does.
    function test_item_by_keyboard() {
        var reports = element("reports")
        verify(reports.activeFocusOnTab)
        window.requestActivate()
        tryVerify(function () { return window.active })
        reports.forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Return)
        compare(window.navigation.selectedItem, reports)
    }

    function test_first_selection_activates_by_base_name() {
        var reports = element("reports")
        verify(window.toolbar.bell.visible)
        var events = []
        app.onEvent("app.NAVIGATION_SELECTED", function (name, data) { events.push([name, data]) })
        settle()
        mouseClick(reports)
        compare(events.length, 1)
        compare(events[0][0], "app.NAVIGATION_SELECTED:reports")
        compare(events[0][1], reports)
        verify(Extensions.activated["orvo_plain"] !== undefined)
        verify(!window.toolbar.bell.visible, "the plain extension hides the bell")
        // An item of an extension without a main object: no callback, no counter.
        var plain = element("plain_item")
        settle()
        mouseClick(plain)
        compare(window.navigation.selectedItem, plain)
        compare(plain.counter, 0)
    }

    function test_item_context_menu() {
        var reports = element("reports")
        var chosen = []
        reports.menu = [{ "text": "Обновить", "onTriggered": function () { chosen.push("refresh") } },
                        { "text": "Открыть в отдельном окне", "onTriggered": function () { chosen.push("open") } },
                        { "text": "Без действия" }]
        settle()
        mouseClick(reports, 30, 10, Qt.RightButton)
        var menu = reports.contextMenu
        verify(menu)
        tryCompare(menu, "opened", true)
        compare(menu.count, 3)
        var widest = 0
        for (var i = 0; i < menu.count; ++i)
            widest = Math.max(widest, menu.itemAt(i).implicitWidth)
        for (var j = 0; j < menu.count; ++j)
            compare(menu.itemAt(j).width, widest)
        compare(window.navigation.selectedItem, null, "the right button does not select")
        menu.itemAt(1).triggered()
        compare(chosen, ["open"])
        menu.itemAt(2).triggered()
        menu.close()
    }

    function test_group_not_selectable() {
        var group = element("inbox")
        group.selectable = false
        var header = findChild(group, "groupHeader")
        settle()
        mouseClick(header)
        verify(group.expanded, "a click opens a group that cannot be selected")
        compare(window.navigation.selectedItem, null)
        settle()
        mouseClick(header)
        verify(!group.expanded)
        group.selectable = true
        settle()
        mouseClick(findChild(group, "groupArrow"))
        verify(group.expanded, "the arrow opens a selectable group")
        compare(window.navigation.selectedItem, null)
    }

    function test_category_shown_with_children() {
        var category = window.navigation.addCategory({ "name": "new", "text": "Новая категория" })
        compare(findChild(category, "categoryText").text, "НОВАЯ КАТЕГОРИЯ")
        verify(!category.visible)
        var item = window.navigation.addItem({ "name": "new_item", "text": "Пункт", "category": "new" })
        verify(category.visible)
        compare(item.inGroup, false)
        item.destroy()
        wait(0)
        verify(!category.visible)
    }

    function test_counter_data() {
        return [
            { tag: "0 hides the box", counter: 0, shown: false },
            { tag: "1", counter: 1, shown: true, text: "1" },
            { tag: "99", counter: 99, shown: true, text: "99" },
            { tag: "100 is 99+", counter: 100, shown: true, text: "99+" },
        ]
    }

    function test_counter(data) {
        var group = element("inbox")
        group.expanded = true
        var item = element("inbox_new")
        demo().newCount = data.counter
        compare(item.counter, data.counter)
        var box = findChild(item, "counterBox")
        compare(box.visible, data.shown)
        if (data.shown)
            compare(findChild(box, "counterText").text, data.text)
        verify(box.width >= 30)
    }

    function test_counter_needs_the_setting() {
        element("inbox").expanded = true
        demo().newCount = 5
        var box = findChild(element("inbox_new"), "counterBox")
        verify(box.visible)
        Viewkit.Bl.cache = { "me": { "settings": { "useMonitoringCounters": false } } }
        verify(!box.visible)
        Viewkit.Bl.cache = { "me": { "settings": { "useMonitoringCounters": true } } }
        verify(box.visible)
    }

    Component {
        id: lateSettingsCache
        QtObject {
            property var me: ({ "settings": { "useMonitoringCounters": false } })
            property int settingsRevision: 0
        }
    }

    // The setting read from its file after the items exist shows the counter.
    function test_counter_shown_once_the_setting_is_read() {
        element("inbox").expanded = true
        demo().newCount = 5
        var box = findChild(element("inbox_new"), "counterBox")
        var cache = createTemporaryObject(lateSettingsCache, testCase)
        Viewkit.Bl.cache = cache
        verify(!box.visible)
        cache.me.settings.useMonitoringCounters = true
        ++cache.settingsRevision
        verify(box.visible)
        Viewkit.Bl.cache = { "me": { "settings": { "useMonitoringCounters": true } } }
    }

    function test_empty_group_hidden() {
        var empty = element("empty")
        compare(empty.itemsCount, 0)
        verify(!empty.visible)
        verify(!empty.enabled)
        var inbox = element("inbox")
        inbox.expanded = true
        element("inbox_old").destroy()
        wait(0)
        compare(inbox.itemsCount, 1)
        verify(inbox.expanded)
        element("inbox_new").destroy()
        wait(0)
        compare(inbox.itemsCount, 0)
        verify(!inbox.expanded, "a group that becomes empty collapses")
    }

    function test_minimized_popup() {
        window.navigation.showMinimized(true)
        var group = element("inbox")
        verify(!group.expanded)
        settle()
        mouseClick(findChild(group, "groupHeader"))
        tryCompare(group.popup, "visible", true)
        var proxies = []
        for (var i = 0; i < group.popup.contentItem.children.length; ++i) {
            var child = group.popup.contentItem.children[i]
            if (child.objectName === "itemProxy")
                proxies.push(child)
        }
        compare(proxies.length, 2)
        compare(proxies[0].text, "Новые")
        settle()
        mouseClick(proxies[0])
        tryCompare(group.popup, "visible", false)
        compare(window.navigation.selectedItem, element("inbox_new"))
        verify(group.expanded, "choosing an item expands its group")
        compare(String(findChild(group, "groupIcon").source),
                "file://" + fixtures + "/extensions/orvo_demo/icon_selected.png")
    }

    function test_toolbar_button_and_menu() {
        var button = element("user_tool_button")
        settle()
        mouseClick(button)
        compare(heard, ["app.EXTENSION_ACTIVATED:orvo_demo", "demo.USER"])
        compare(demo().calls, ["pressButton:user_tool_button"])
        tryCompare(button.menu, "visible", true)
        var quit = element("quit")
        quit.triggered()
        verify(!button.menu.visible)
        compare(heard[heard.length - 1], "demo.QUIT")
        element("about").triggered()
        compare(demo().calls, ["pressButton:user_tool_button", "chooseEntry:about"])
    }

    function test_toolbar_messages() {
        var toolbar = window.toolbar
        var closed = []
        toolbar.onMessagesClosed("not a function")
        toolbar.onMessagesClosed(function (list) { closed.push(list) })
        toolbar.addMessage({ "category": "info", "text": "Пришёл документ" })
        compare(toolbar.bell.messages.count, 1)
        toolbar.bell.messagesClosed(["x"])
        compare(closed, [["x"]])
        toolbar.hideBellButton()
        verify(!toolbar.bell.visible)
    }

    function test_toolbar_progress() {
        var toolbar = window.toolbar
        toolbar.showProgress(true)
        verify(!toolbar.progressShown, "the strip shows a moment later")
        tryCompare(toolbar, "progressShown", true)
        toolbar.showProgress(false)
        tryCompare(toolbar, "progressShown", false)
    }

    function test_content_tabs() {
        var content = window.content
        var list = element("list_tab")
        var archive = element("archive_tab")
        compare(content.currentIndex, 0)
        verify(list.visible)
        verify(!archive.visible)
        list.enabled = false
        compare(content.currentIndex, 1, "the first visible tab takes over")
        verify(archive.visible)
        list.enabled = true
        compare(content.currentIndex, 1)
        verify(content.showPage(list))
        compare(content.currentIndex, 0)
        verify(list.visible)
        list.enabled = false
        verify(!content.showPage(list), "a hidden tab is not shown")
        compare(content.currentIndex, 1)
        verify(!content.showPage(createTemporaryObject(headerComponent, testCase)), "not a page of the area")
    }

    function test_shortcut() {
        var shortcut = element("demo_shortcut")
        compare(shortcut.context, Qt.WindowShortcut)
        shortcut.activated()
        compare(heard[heard.length - 1], "demo.SHORTCUT")
        compare(demo().calls, ["runShortcut"])
        var wide = window.addShortcut({ "sequence": "Ctrl+K", "ctx": "application" })
        compare(wide.context, Qt.ApplicationShortcut)
        wide.activated()
    }

    function test_notifications() {
        var screen = window.notificationScreen
        window.showNotification("success", "Готово")
        verify(screen.visible)
        compare(screen.iconName, "success")
        compare(screen.text, "Готово")
        window.notify("critical", "Были внесены изменения. ", { "category": "curl", "code": 7, "message": "x" })
        compare(screen.iconName, "critical")
        verify(screen.text.indexOf("Были внесены изменения. ") === 0, screen.text)
        verify(screen.text.length > "Были внесены изменения. ".length, screen.text)
        window.notify("warning")
        compare(screen.text, "")
    }

    function test_closing_logs_out() {
        var logouts = 0
        window.logout.connect(function () { ++logouts })
        window.close()
        compare(logouts, 1)
        compare(app.lifecycle, ["stop", "forceLogout"])
    }

    function test_new_window_replaces_old() {
        var old = window
        app.loadMainWindow()
        verify(app.window !== old)
        compare(app.window.getUiElement("inbox"), undefined, "a new window starts empty")
        compare(app.lifecycle, [], "dropping the old window is no logout")
    }
}
