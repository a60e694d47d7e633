// A masked text field's text and the value without the mask's characters.
import QtQuick 2.15

BasePropertyBinder {
    property string replaceRegExpStr
    readonly property string _text: target && typeof target.text === "string" ? target.text : ""

    targetSetterFunc: function (value) {
        target.text = value === undefined ? "" : value
        if (value === undefined || value === null || value === "")
            target.cursorPosition = 0
    }

    on_TextChanged: setBindProperty(replaceRegExpStr !== "" ? _text.replace(new RegExp(replaceRegExpStr, "g"), "") : _text)
}
