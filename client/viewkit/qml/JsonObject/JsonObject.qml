// A node of a JSON form: its children are the members of one object.
import QtQuick 2.15

Item {
    id: node

    property string name
    property bool undefinedIfEmpty: false

    signal valueChanged()

    visible: false

    function _isForm(child) {
        return child && typeof child.getData === "function" && typeof child.setData === "function"
    }
    function _members() {
        var list = []
        for (var i = 0; i < children.length; ++i)
            if (_isForm(children[i]))
                list.push(children[i])
        return list
    }

    function getData() {
        if (!enabled)
            return undefined
        var data = {}
        var members = _members()
        for (var i = 0; i < members.length; ++i)
            if (members[i].enabled)
                data[members[i].name] = members[i].getData()
        if (undefinedIfEmpty && JSON.stringify(data) === "{}")
            return undefined
        return data
    }

    function setData(d, reset) {
        var isObject = d !== null && typeof d === "object"
        if (!isObject && !reset) {
            if (d !== undefined && d !== null)
                console.warn("value [%1] is not an object".arg(JSON.stringify(d)))
            return
        }
        var members = _members()
        for (var i = 0; i < members.length; ++i) {
            var member = isObject ? d[members[i].name] : undefined
            if (reset || (member !== undefined && member !== null))
                members[i].setData(member, reset)
        }
    }

    function fit() {
        var members = _members()
        for (var i = 0; i < members.length; ++i)
            if (members[i].enabled && typeof members[i].fit === "function")
                members[i].fit()
    }

    function validate() {
        fit()
        var valid = true
        var members = _members()
        for (var i = 0; i < members.length; ++i)
            if (members[i].enabled && typeof members[i].validate === "function" && !members[i].validate())
                valid = false
        return valid
    }

    function query(path) {
        if (typeof path !== "string")
            return undefined
        var names = path.split(".")
        var at = node
        for (var i = 0; i < names.length; ++i) {
            var next = undefined
            var members = at && typeof at._members === "function" ? at._members() : []
            for (var j = 0; j < members.length; ++j) {
                if (members[j].name == names[i]) {
                    next = members[j]
                    break
                }
            }
            if (next === undefined)
                return undefined
            at = next
        }
        return at
    }

    function forEach(func) {
        for (var i = 0; i < children.length; ++i)
            func(children[i])
    }

    function hideAllValidateIndicators() {
        for (var i = 0; i < children.length; ++i) {
            var child = children[i]
            if (typeof child.hideAllValidateIndicators === "function")
                child.hideAllValidateIndicators()
            else if (typeof child.hideValidateIndicator === "function")
                child.hideValidateIndicator()
        }
    }

    function emitValueChangedOnChildEnabledChanged(emit) {
        for (var i = 0; i < children.length; ++i) {
            var child = children[i]
            if (typeof child.emitValueChangedOnChildEnabledChanged === "function")
                child.emitValueChangedOnChildEnabledChanged(emit)
            if ("emitParentValueChangedOnEnabledChanged" in child)
                child.emitParentValueChangedOnEnabledChanged = emit
        }
    }

    function _connectChild(child) {
        if (child && child.valueChanged !== undefined && typeof child.valueChanged.connect === "function")
            child.valueChanged.connect(node.valueChanged)
    }

    onEnabledChanged: {
        if (!enabled)
            hideAllValidateIndicators()
        valueChanged()
    }

    Component.onCompleted: {
        for (var i = 0; i < children.length; ++i)
            _connectChild(children[i])
    }
}
