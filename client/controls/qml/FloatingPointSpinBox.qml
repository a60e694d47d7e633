// A fixed-point decimal input: a spin box over the value times 10^decimals.
import QtQuick 2.15
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

Controls.SpinBox {
    id: control

    property int decimals: 2
    readonly property real _scale: Math.pow(10, decimals)
    property real realFrom: 0.0
    property real realTo: 99.0
    property real realStepSize: 1 / _scale
    property real realValue: 0

    manualInput: true
    editable: true
    from: Math.round(realFrom * _scale)
    to: Math.round(realTo * _scale)
    stepSize: Math.round(realStepSize * _scale)
    textMaximumLength: to > 0 ? String(to).length + 1 : 23

    validator: DoubleValidator {
        bottom: Math.min(control.realFrom, control.realTo)
        top: Math.max(control.realFrom, control.realTo)
        decimals: control.decimals
        notation: DoubleValidator.StandardNotation
        locale: control.locale.name
    }
    textFromValue: function (value, locale) {
        return Number(value / control._scale).toLocaleString(locale, "f", control.decimals)
    }
    toNumber: function (text) {
        try {
            return Math.round(Number.fromLocaleString(control.locale, text) * control._scale)
        } catch (e) {
            return NaN
        }
    }

    onRealValueChanged: {
        var v = Math.round(realValue * _scale)
        if (v !== value)
            value = v
    }
    onValueChanged: {
        var r = value / _scale
        if (r !== realValue)
            realValue = r
    }
    Component.onCompleted: value = Math.round(realValue * _scale)
}
