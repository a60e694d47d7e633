// Shared state and helpers of the interface: the main window, the folder of
// the last file dialog, day and week arithmetic in local time, object
// creation from a URL, deferred calls and person names.
pragma Singleton
import QtQuick 2.15
import Tarvik.Nuvex.Orvo.Viewkit 1.0 as Viewkit

QtObject {
    id: root

    property var mainWindow
    property url lastFileFolder

    property Component _timer: Component {
        Timer {
            repeat: false
        }
    }

    function getBeginOfDay(date) {
        return new Date(date.getFullYear(), date.getMonth(), date.getDate(), 0, 0, 0, 0)
    }

    function getEndOfDay(date) {
        return new Date(date.getFullYear(), date.getMonth(), date.getDate(), 23, 59, 59, 0)
    }

    function getBeginOfMonth(date) {
        return new Date(date.getFullYear(), date.getMonth(), 1, 0, 0, 0, 0)
    }

    function getEndOfMonth(date) {
        // Day 0 of the next month is the last day of this one.
        return new Date(date.getFullYear(), date.getMonth() + 1, 0, 23, 59, 59, 0)
    }

    function isBeginOfDay(date) {
        return date.getHours() === 0 && date.getMinutes() === 0 && date.getSeconds() === 0
    }

    function isEndOfDay(date) {
        return date.getHours() === 23 && date.getMinutes() === 59 && date.getSeconds() === 59
    }

    function getMonday(date) {
        // Weeks run Monday to Sunday: a Sunday (0) belongs to the week before.
        var back = (date.getDay() + 6) % 7
        return new Date(date.getFullYear(), date.getMonth(), date.getDate() - back,
                        date.getHours(), date.getMinutes(), date.getSeconds(), date.getMilliseconds())
    }

    function getSunday(date) {
        var monday = getMonday(date)
        return new Date(monday.getFullYear(), monday.getMonth(), monday.getDate() + 6,
                        monday.getHours(), monday.getMinutes(), monday.getSeconds(), monday.getMilliseconds())
    }

    // Room left around a window for the window manager's frame: its title
    // bar above, its borders at the sides. The frame is not known before
    // the window is shown, so every window keeps this much clear of the
    // screen's edges.
    readonly property int frameSide: 8
    readonly property int frameTop: 32

    // The free area of the screen `window` is on, in desktop coordinates:
    // that screen's own rectangle, no larger than the free area of the
    // whole desktop (which task bars make smaller). On a desktop of several
    // screens a window belongs to one of them, never to the whole width.
    function screenArea(window) {
        var screen = window ? window.screen : null
        if (!screen)
            return { "x": 0, "y": 0, "width": 0, "height": 0 }
        var width = screen.width, height = screen.height
        if (screen.desktopAvailableWidth > 0)
            width = Math.min(width, screen.desktopAvailableWidth)
        if (screen.desktopAvailableHeight > 0)
            height = Math.min(height, screen.desktopAvailableHeight)
        return { "x": screen.virtualX, "y": screen.virtualY, "width": width, "height": height }
    }

    // Places `window` inside the free area of a screen, centred over `owner`
    // when one is given and shown (inside the owner's screen), else on its
    // own screen. A window larger than the area shrinks to it, but never
    // below its minimum size. Bindings of its size survive when it fits.
    function placeWindow(window, owner) {
        if (!window || !window.screen)
            return
        var overOwner = owner && owner !== window && owner.visible && owner.width > 0
        var area = screenArea(overOwner && owner.screen ? owner : window)
        var left = area.x, top = area.y
        var areaWidth = area.width, areaHeight = area.height
        var maxWidth = Math.max(window.minimumWidth, areaWidth - 2 * frameSide)
        var maxHeight = Math.max(window.minimumHeight, areaHeight - frameTop - frameSide)
        if (window.width > maxWidth)
            window.width = maxWidth
        if (window.height > maxHeight)
            window.height = maxHeight
        var x, y
        if (overOwner) {
            x = owner.x + (owner.width - window.width) / 2
            y = owner.y + (owner.height - window.height) / 2
        } else {
            x = left + (areaWidth - window.width) / 2
            y = top + (areaHeight - window.height + frameTop - frameSide) / 2
        }
        x = Math.min(x, left + areaWidth - frameSide - window.width)
        y = Math.min(y, top + areaHeight - frameSide - window.height)
        window.x = Math.round(Math.max(x, left + frameSide))
        window.y = Math.round(Math.max(y, top + frameTop))
    }

    // Tab and Shift+Tab in a multi-line input move the focus to the next or
    // previous field, as everywhere else in a form: the inputs turn a typed
    // tab into a blank anyway. `owner` is the whole control, whose own parts
    // are passed over.
    function tabAway(owner, event) {
        if ((event.modifiers & ~Qt.ShiftModifier) !== 0)
            return
        var forward = event.key === Qt.Key_Tab && (event.modifiers & Qt.ShiftModifier) === 0
        var next = owner
        for (var i = 0; i < 200; ++i) {
            next = next.nextItemInFocusChain(forward)
            if (!next || next === owner)
                return
            var inside = false
            for (var p = next; p; p = p.parent) {
                if (p === owner) {
                    inside = true
                    break
                }
            }
            if (!inside && next.visible && next.enabled) {
                next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
                event.accepted = true
                return
            }
        }
    }

    function createObject(componentUrl, objectParent, objectProperties) {
        var component = Qt.createComponent(componentUrl)
        if (component.status === Component.Error) {
            console.warn("create component [%1] failed: %2".arg(componentUrl).arg(component.errorString()))
            return undefined
        }
        if (component.status !== Component.Ready)
            console.warn(component.errorString())
        return component.createObject(objectParent, objectProperties === undefined ? {} : objectProperties)
    }

    // The service registry: one the scene names wins (the tests name their
    // doubles), else the application's own, reached at first use: its
    // wrappers import these controls, so importing its module here would
    // make them depend on themselves while loading.
    property QtObject _registry: null
    function services() {
        if (typeof Services !== "undefined")
            return Services
        if (_registry === null)
            _registry = Qt.createQmlObject("import QtQml 2.15; import Tarvik.Nuvex.Orvo.Deskflows 1.0 as D; "
                                           + "QtObject { readonly property var services: D.Services }",
                                           root, "controls")
        return _registry ? _registry.services : undefined
    }

    function valueOr(value, def) {
        return (value === undefined || value === null) ? def : value
    }

    function delayCall(milliseconds, callback) {
        var timer = _timer.createObject(root, { interval: milliseconds })
        timer.triggered.connect(function () {
            timer.destroy()
            callback()
        })
        timer.start()
    }

    function _filled(text) {
        return text !== undefined && text !== null && String(text).length > 0
    }

    function getPersonShortName(person) {
        if (_filled(person.last_name)) {
            var name = person.last_name
            if (_filled(person.first_name)) {
                name += " "
                if (person.last_name === Viewkit.Bl.informSystem) {
                    name += person.first_name
                } else {
                    name += person.first_name.charAt(0) + ". "
                    if (_filled(person.middle_name))
                        name += person.middle_name.charAt(0) + "."
                }
            }
            return name
        }
        return _filled(person.login) ? person.login : ""
    }

    function getPersonFullName(person) {
        if (_filled(person.last_name) && _filled(person.first_name)) {
            var name = person.last_name + " " + person.first_name
            if (_filled(person.middle_name))
                name += " " + person.middle_name
            return name
        }
        return _filled(person.login) ? person.login : ""
    }
}
