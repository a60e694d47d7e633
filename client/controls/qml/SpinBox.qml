// The integer input with arrows. In manual-input mode typing does not touch
// the value until editing finishes, while the arrows step from what has
// been typed.
import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

T.SpinBox {
    id: control

    readonly property real arrowSpaceFactor: 1.5
    readonly property alias text: input.text
    // Digits of the upper bound, or the shortest text of the largest double.
    property int textMaximumLength: to > 0 ? String(to).length : 23
    property bool manualInput: false
    property Controls.TextFieldMenu menu: Controls.TextFieldMenu {
        textInput: input
    }
    // The number a text stands for, NaN when it stands for none.
    property var toNumber: function (text) {
        return /^\s*[+-]?\d+\s*$/.test(text) ? parseInt(text, 10) : NaN
    }

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentItem.implicitWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    padding: 0
    leftPadding: 6
    rightPadding: 17
    opacity: enabled ? 1.0 : 0.5

    validator: IntValidator {
        bottom: Math.min(control.from, control.to)
        top: Math.max(control.from, control.to)
    }
    textFromValue: function (value, locale) {
        return String(value)
    }
    valueFromText: function (text, locale) {
        return control._valueOf(text)
    }

    // The value a text gives when it is applied: empty leaves the value, a
    // text that is no number or lies outside the range gives `from`.
    function _valueOf(text) {
        if (String(text).trim() === "")
            return value
        var n = toNumber(text)
        if (isNaN(n) || n < Math.min(from, to) || n > Math.max(from, to))
            return from
        return n
    }

    function _setText(text) {
        input.internalCorrection = true
        input.text = text
        input.internalCorrection = false
    }

    function _showValue() {
        _setText(textFromValue(value, locale))
        input.oldValue = value
    }

    function _applyTyped() {
        if (!input.valueNotUpdated)
            return
        input.valueNotUpdated = false
        if (input.text.trim() === "")
            return
        var n = _valueOf(input.text)
        if (n === value) {
            if (textFromValue(value, locale) !== input.text)
                _showValue()
        } else {
            value = n
        }
    }

    onValueChanged: {
        if (input.valueNotUpdated) {
            // A step taken while typed text waits: step from the typed number.
            var typed = toNumber(input.text)
            var stepped = typed + (value - input.oldValue)
            input.valueNotUpdated = false
            value = isNaN(stepped) ? from : stepped
        }
        _showValue()
    }
    onToChanged: _showValue()
    onFromChanged: _showValue()
    Component.onCompleted: _showValue()

    contentItem: TextInput {
        id: input

        property bool internalCorrection: false
        property bool valueNotUpdated: false
        property int oldValue: 0

        z: 2
        font: control.font
        color: control.enabled ? "#484d50" : "#9da2a5"
        selectionColor: "#fba940"
        selectedTextColor: "white"
        selectByMouse: true
        horizontalAlignment: Qt.AlignRight
        verticalAlignment: Qt.AlignVCenter
        readOnly: !control.editable
        validator: control.validator
        maximumLength: control.textMaximumLength
        inputMethodHints: Qt.ImhFormattedNumbersOnly
        renderType: Text.NativeRendering

        onTextChanged: {
            if (internalCorrection || !control.editable)
                return
            if (control.manualInput) {
                if (!valueNotUpdated) {
                    valueNotUpdated = true
                    oldValue = control.value
                }
                if (text !== "" && isNaN(control.toNumber(text)) && cursorPosition > 0) {
                    var at = cursorPosition
                    control._setText(text.substring(0, at - 1) + text.substring(at))
                    cursorPosition = at - 1
                }
                return
            }
            if (text.trim() === "")
                return
            var n = control._valueOf(text)
            oldValue = n
            if (n !== control.value) {
                internalCorrection = true
                control.value = n
                internalCorrection = false
            }
        }

        onEditingFinished: {
            if (control.manualInput)
                control._applyTyped()
        }

        onActiveFocusChanged: {
            if (activeFocus)
                return
            if (control.manualInput)
                control._applyTyped()
            if (text.trim() === "") {
                valueNotUpdated = false
                if (control.value !== control.from)
                    control.value = control.from
                else
                    control._showValue()
            }
        }

        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.RightButton
            onClicked: {
                if (control.menu)
                    control.menu.popup(mouse.x, mouse.y)
            }
        }
    }

    up.indicator: Item {
        objectName: "upIndicator"
        x: control.width - width
        y: 0
        width: upImage.implicitWidth * control.arrowSpaceFactor
        height: control.height / 2
        implicitWidth: width
        implicitHeight: height

        Image {
            id: upImage
            anchors.centerIn: parent
            source: control.up.pressed ? "img/up_indicator_hover.png" : "img/up_indicator.png"
        }
        MouseArea {
            anchors.fill: parent
            onPressed: control._arrow(true)
        }
    }

    down.indicator: Item {
        objectName: "downIndicator"
        x: control.width - width
        y: control.height / 2
        width: downImage.implicitWidth * control.arrowSpaceFactor
        height: control.height / 2
        implicitWidth: width
        implicitHeight: height

        Image {
            id: downImage
            anchors.centerIn: parent
            source: control.down.pressed ? "img/drop_indicator_hover.png" : "img/drop_indicator.png"
        }
        MouseArea {
            anchors.fill: parent
            onPressed: control._arrow(false)
        }
    }

    function _arrow(up) {
        control.forceActiveFocus()
        var before = value
        if (up)
            increase()
        else
            decrease()
        if (value !== before)
            valueModified()
    }

    background: Rectangle {
        implicitWidth: 100
        implicitHeight: 26
        color: "white"
        border.width: 1
        border.color: control.activeFocus ? "#fba940" : "#cccccc"
    }
}
