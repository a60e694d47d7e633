// Value checks of form fields (Russian registration numbers, ranges,
// lengths, masks, e-mail addresses) and factories of validator objects
// whose adjustControl makes the bound control accept only fitting input.
pragma Singleton
import QtQuick 2.15

QtObject {
    id: validator

    // The RFC 5322 address expression, over the whole value, either case.
    readonly property var _emailRx: /^(?:[a-z0-9!#$%&'*+\/=?^_`{|}~-]+(?:\.[a-z0-9!#$%&'*+\/=?^_`{|}~-]+)*|"(?:[\x01-\x08\x0b\x0c\x0e-\x1f\x21\x23-\x5b\x5d-\x7f]|\\[\x01-\x09\x0b\x0c\x0e-\x7f])*")@(?:(?:[a-z0-9](?:[a-z0-9-]*[a-z0-9])?\.)+[a-z0-9](?:[a-z0-9-]*[a-z0-9])?|\[(?:(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\.){3}(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?|[a-z0-9-]*[a-z0-9]:(?:[\x01-\x08\x0b\x0c\x0e-\x1f\x21-\x5a\x53-\x7f]|\\[\x01-\x09\x0b\x0c\x0e-\x7f])+)\])$/i
    // The module's other singletons and the controls' utilities, reached at
    // first use: a singleton that imported its own module (or the controls,
    // which import this one) would depend on itself while loading.
    property QtObject _kitObject: null
    function _kit() {
        if (_kitObject === null)
            _kitObject = Qt.createQmlObject("import QtQml 2.15; import Tarvik.Nuvex.Orvo.Viewkit 1.0 as V; "
                                            + "import Tarvik.Nuvex.Orvo.Controls 1.0 as C; QtObject { "
                                            + "readonly property var helper: V.Helper; "
                                            + "readonly property var bl: V.Bl; "
                                            + "readonly property var errorTranslator: V.ErrorTranslator; "
                                            + "readonly property var utils: C.Utils }", this, "viewkit")
        return _kitObject
    }

    readonly property string _bigIntSigned: "^(0|-?[1-9]{1}\\d*)$"
    readonly property string _bigIntUnsigned: "^(0|[1-9]{1}\\d*)$"

    function _none(value) {
        return value === undefined || value === null
    }
    function _checkDigit(digits, weights) {
        var sum = 0
        for (var i = 0; i < weights.length; ++i)
            sum += Number(digits.charAt(i)) * weights[i]
        return sum % 11 % 10
    }

    function inn(value) {
        if (_none(value))
            return false
        var text = String(value)
        if (text === "" || !/^\d+$/.test(text) || /^0+$/.test(text) || text.indexOf("0000") === 0)
            return false
        if (text.length === 10)
            return Number(text.charAt(9)) === _checkDigit(text, [2, 4, 10, 3, 5, 9, 4, 6, 8])
        if (text.length === 12)
            return Number(text.charAt(10)) === _checkDigit(text, [7, 2, 4, 10, 3, 5, 9, 4, 6, 8])
                    && Number(text.charAt(11)) === _checkDigit(text, [3, 7, 2, 4, 10, 3, 5, 9, 4, 6, 8])
        return false
    }

    // The remainder of a long decimal text, digit by digit (beyond double
    // precision for fifteen-digit numbers).
    function _mod(digits, divisor) {
        var rest = 0
        for (var i = 0; i < digits.length; ++i)
            rest = (rest * 10 + Number(digits.charAt(i))) % divisor
        return rest
    }

    function ogrn(value) {
        if (_none(value))
            return false
        var text = String(value)
        if (!/^\d+$/.test(text) || Number(text) === 0)
            return false
        if (text.length === 13)
            return Number(text.charAt(12)) === _mod(text.substring(0, 12), 11) % 10
        if (text.length === 15)
            return Number(text.charAt(14)) === _mod(text.substring(0, 14), 13) % 10
        return false
    }

    function snils(value) {
        if (_none(value))
            return false
        var text = String(value).replace(/[ -]/g, "")
        if (text.length !== 11 || !/^\d{11}$/.test(text))
            return false
        var check = Number(text.substring(9))
        var sum = 0
        for (var i = 0; i < 9; ++i)
            sum += Number(text.charAt(i)) * (9 - i)
        for (;;) {
            if (sum < 100)
                return sum === check
            if (sum === 100 || sum === 101)
                return check === 0
            sum = sum % 101
        }
    }

    function kpp(value) {
        return !_none(value) && /^\d{9}$/.test(String(value))
    }

    function oktmo(value) {
        if (_none(value))
            return false
        var text = String(value)
        if (text === "0")
            return true
        if (/^0{2,}$/.test(text))
            return false
        if (/^\d{11}$/.test(text))
            return true
        return /^\d{8}$/.test(text) && text.indexOf("000") !== 0
    }

    function notEmpty(value) {
        if (_none(value))
            return false
        if (typeof value === "string")
            return value.trim().length > 0
        if (Array.isArray(value))
            return value.length > 0 && notEmpty(value[0])
        return true
    }

    function alwaysTrue() {
        return true
    }

    function email(value) {
        return !_none(value) && _emailRx.test(String(value))
    }

    function _setInputValidator(control, source, properties) {
        if (!control || !("validator" in control))
            return
        var object = Qt.createQmlObject(source, control)
        for (var name in properties)
            if (properties[name] !== undefined)
                object[name] = properties[name]
        control.validator = object
    }

    function regExp(rx) {
        return {
            validate: function (value) {
                if (_none(value))
                    return false
                var match = String(value).match(rx)
                return typeof value === "string" && match !== null && match[0] === value
            },
            adjustControl: function (control) {
                _setInputValidator(control, "import Tarvik.Nuvex.Orvo.Viewkit 1.0; LineRegExpValidator {}",
                                   {"regExp": rx})
            }
        }
    }

    function integer(bottom, top) {
        return {
            validate: function (value) {
                var n = Number(value)
                if (isNaN(n))
                    return false
                return (bottom === undefined || n >= bottom) && (top === undefined || n <= top)
            },
            adjustControl: function (control) {
                _setInputValidator(control, "import QtQuick 2.15; IntValidator {}", {"bottom": bottom, "top": top})
            }
        }
    }

    function bigIntValidator(bottom, top) {
        var signed = String(bottom).charAt(0) === "-" || String(top).charAt(0) === "-"
        return {
            validate: function (value) {
                var text = String(value)
                if (!new RegExp(_bigIntSigned).test(text))
                    return false
                if (bottom !== undefined && _kit().helper.compareDigitsStrings(text, String(bottom)) < 0)
                    return false
                return top === undefined || _kit().helper.compareDigitsStrings(text, String(top)) <= 0
            },
            adjustControl: function (control) {
                _setInputValidator(control, "import Tarvik.Nuvex.Orvo.Viewkit 1.0; LineRegExpValidator {}",
                                   {"regExp": new RegExp(signed ? _bigIntSigned : _bigIntUnsigned)})
            }
        }
    }

    function doubleValidator(bottom, top, decimals, notation) {
        return {
            bottom: bottom,
            top: top,
            validate: function (value) {
                var n = Number(value)
                return !isNaN(n) && !(bottom > n) && !(n > top)
            },
            adjustControl: function (control) {
                _setInputValidator(control, "import QtQuick 2.15; DoubleValidator { locale: \"C\" }",
                                   {"bottom": bottom, "top": top, "decimals": decimals, "notation": notation})
            }
        }
    }

    function maximumLength(len) {
        return {
            validate: function (value) {
                return String(_none(value) ? "" : value).length <= len
            },
            adjustControl: function (control) {
                if (control && "maximumLength" in control)
                    control.maximumLength = len
            }
        }
    }

    function inputMask(mask) {
        var semicolon = String(mask).lastIndexOf(";")
        var length = semicolon >= 0 ? semicolon : String(mask).length
        return {
            validate: function (value) {
                return String(_none(value) ? "" : value).length === length
            },
            adjustControl: function (control) {
                if (control && "inputMask" in control)
                    control.inputMask = mask
            }
        }
    }
}
