// A text field's text and the number typed in it.
import QtQuick 2.15

BasePropertyBinder {
    property string dataProperty: "text"
    property bool setZeroIfEmpty: true
    readonly property var _text: target ? target[dataProperty] : ""

    targetSetterFunc: function (value) {
        target[dataProperty] = value === undefined || value === null ? "" : String(value)
    }

    on_TextChanged: {
        var text = _text === undefined || _text === null ? "" : String(_text)
        setBindProperty(setZeroIfEmpty || text !== "" ? Number(text) : text)
    }
}
