// A code list kept as a list model or a JSON array, translating between
// the codes that data store and the texts that screens show.
import QtQuick 2.15

Item {
    id: dictionary

    default property ListModel model
    property var jsonModel: []
    property string codeRole: "code"
    property string textRole: "text"
    readonly property int size: _useJson ? jsonModel.length : (model ? model.count : 0)

    readonly property bool _useJson: Array.isArray(jsonModel) && jsonModel.length > 0

    visible: false

    function _count() {
        return _useJson ? jsonModel.length : (model ? model.count : 0)
    }

    function get(index) {
        return _useJson ? jsonModel[index] : (model ? model.get(index) : undefined)
    }

    function findIndexByRole(role, value) {
        var count = _count()
        for (var i = 0; i < count; ++i)
            if (get(i)[role] == value)
                return i
        return -1
    }
    function findIndex(codeValue) {
        return findIndexByRole(codeRole, codeValue)
    }
    function findIndexByValue(textValue) {
        return findIndexByRole(textRole, textValue)
    }

    function _normalised(value, ignoreCase, ignoreSpace) {
        if (value === undefined || value === null || value === "")
            return "nothing"
        var text = String(value)
        if (ignoreCase)
            text = text.toUpperCase()
        if (ignoreSpace)
            text = text.replace(/\s+/g, "")
        return text
    }

    function findItemByRole(role, value, ignoreCase, ignoreSpace) {
        var count = _count()
        var converted = ignoreCase || ignoreSpace
        var sought = converted ? _normalised(value, ignoreCase, ignoreSpace) : value
        for (var i = 0; i < count; ++i) {
            var item = get(i)
            if (converted ? _normalised(item[role], ignoreCase, ignoreSpace) === sought : item[role] == value)
                return item
        }
        return undefined
    }
    function findItem(codeValue) {
        return findItemByRole(codeRole, codeValue)
    }

    function value(codeValue) {
        return roleText(textRole, codeValue)
    }
    function valueOrCode(codeValue) {
        var item = findItem(codeValue)
        return item === undefined ? codeValue : item["text"]
    }
    function roleTextImpl(role, codeValue) {
        var item = findItem(codeValue)
        return item === undefined ? "" : item[role]
    }
    function roleText(role, codeValue) {
        return roleTextImpl(role, codeValue)
    }
    function roleTextOrCode(role, codeValue) {
        var item = findItem(codeValue)
        return item === undefined ? codeValue : item[role]
    }

    function getJsonModel() {
        if (_useJson)
            return jsonModel
        var map = {}
        for (var i = 0; model && i < model.count; ++i)
            map[model.get(i).code] = model.get(i).text
        return map
    }
    function getJsonArrayModel() {
        if (_useJson)
            return jsonModel
        var list = []
        for (var i = 0; model && i < model.count; ++i)
            list.push({"code": model.get(i).code, "text": model.get(i).text})
        return list
    }
    function keyValueModel() {
        var list = []
        var count = _count()
        for (var i = 0; i < count; ++i) {
            var item = get(i)
            var code = item[codeRole]
            var entry = {}
            entry[codeRole] = code
            entry[textRole] = code === undefined || code === null || code === ""
                    ? item[textRole] : code + " - " + item[textRole]
            list.push(entry)
        }
        return list
    }
    function getTextModel() {
        if (_useJson)
            return jsonModel
        var list = []
        for (var i = 0; model && i < model.count; ++i)
            list.push(model.get(i).text)
        return list
    }

    function append(item) {
        if (_useJson) {
            var list = jsonModel
            list.push(item)
            jsonModel = list
        } else if (model) {
            model.append(item)
        }
    }
    function setProperty(index, propertyName, value) {
        if (index < 0 || index >= _count())
            return
        if (_useJson) {
            var list = jsonModel
            list[index][propertyName] = value
            jsonModel = list
        } else {
            model.setProperty(index, propertyName, value)
        }
    }
}
