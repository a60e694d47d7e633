// Turns the validator descriptions of a form scheme into validators. Names
// resolve only to this object's own checks, the validator singletons' own
// functions and the functions the form itself defines on its widget, never
// to any other member of those objects.
import QtQuick 2.15
import Tarvik.Nuvex.Orvo.Viewkit 1.0 as Viewkit

QtObject {
    id: resolver

    // The form's widget; its own functions come last in the lookup.
    property var widget
    // A bare widget: the members of every item, layout and form section,
    // which no scheme may reach.
    property var widgetBaseNames: null

    readonly property QtObject _plain: QtObject {}

    function regExp(text, flags) {
        return Viewkit.Validator.regExp(new RegExp(text, flags))
    }
    function regExpTest(text) {
        var rx = new RegExp(text)
        return function (value) {
            return value !== undefined && value !== null && rx.test(String(value))
        }
    }

    // A function of `object` that `object` declares itself: not a member
    // every QML object has, and not a private one.
    function _ownFunction(object, name, excluded) {
        if (!object || typeof name !== "string" || name === "" || name.charAt(0) === "_")
            return undefined
        if (name in _plain || (excluded && name in excluded))
            return undefined
        var value = object[name]
        return typeof value === "function" ? value : undefined
    }

    function resolve(name) {
        if (name === "regExp")
            return regExp
        if (name === "regExpTest")
            return regExpTest
        var found = _ownFunction(Viewkit.Validator, name) || _ownFunction(Viewkit.DatesValidator, name)
        if (found)
            return found
        return _ownFunction(widget, name, widgetBaseNames)
    }

    // A widget function as the only validator, for a text description.
    function widgetFunction(name) {
        return _ownFunction(widget, name, widgetBaseNames)
    }

    // The validator list of one parameter; undefined for no validation.
    function load(description) {
        if (typeof description === "string")
            return widgetFunction(description)
        if (!Array.isArray(description))
            return undefined
        var list = [Viewkit.Validator.notEmpty]
        for (var i = 0; i < description.length; ++i) {
            var entry = description[i]
            var name = typeof entry === "string" ? entry : (entry ? entry.id : undefined)
            var func = resolve(name)
            if (!func) {
                console.warn("Не найдена функция, указанная в качестве валидатора в json-схеме", name)
                continue
            }
            if (entry && typeof entry === "object" && Array.isArray(entry.params))
                list.push(func.apply(null, entry.params))
            else
                list.push(func)
        }
        return list
    }
}
