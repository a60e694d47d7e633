import QtQuick 2.15
import QtTest 1.2
import Tarvik.Nuvex.Orvo.Viewkit 1.0 as Viewkit
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

TestCase {
    name: "Validators"
    when: windowShown

    readonly property var vv: Viewkit.Validator
    readonly property var dd: Viewkit.DatesValidator

    function test_numbers_data() {
        return [
            {tag: "inn10", f: "inn", v: "7703123457", ok: true},
            {tag: "inn10 changed", f: "inn", v: "7703123458", ok: false},
            {tag: "inn12", f: "inn", v: "770312345678", ok: true},
            {tag: "inn12 changed", f: "inn", v: "770312345670", ok: false},
            {tag: "inn 0000", f: "inn", v: "0000123450", ok: false},
            {tag: "inn zero", f: "inn", v: "000000000000", ok: false},
            {tag: "inn letters", f: "inn", v: "77031234a7", ok: false},
            {tag: "inn 11", f: "inn", v: "77031234571", ok: false},
            {tag: "ogrn13", f: "ogrn", v: "1027700123450", ok: true},
            {tag: "ogrn13 changed", f: "ogrn", v: "1027700123451", ok: false},
            {tag: "ogrn15", f: "ogrn", v: "304500116000157", ok: true},
            {tag: "ogrn zero", f: "ogrn", v: "0000000000000", ok: false},
            {tag: "snils", f: "snils", v: "112-233-445 95", ok: true},
            {tag: "snils changed", f: "snils", v: "11223344596", ok: false},
            {tag: "snils wrong check", f: "snils", v: "00000001100", ok: false},
            {tag: "snils letter", f: "snils", v: "1122334a595", ok: false},
            {tag: "kpp", f: "kpp", v: "770301001", ok: true},
            {tag: "kpp short", f: "kpp", v: "77030100", ok: false},
            {tag: "oktmo 0", f: "oktmo", v: "0", ok: true},
            {tag: "oktmo 00", f: "oktmo", v: "00", ok: false},
            {tag: "oktmo 8", f: "oktmo", v: "45380000", ok: true},
            {tag: "oktmo 000", f: "oktmo", v: "00012345", ok: false},
            {tag: "oktmo 11", f: "oktmo", v: "45380000001", ok: true},
            {tag: "email", f: "email", v: "a@mail.ru", ok: true},
            {tag: "email either case", f: "email", v: "a@Mail.ru", ok: true},
            {tag: "email inside text", f: "email", v: "x a@b.ru x", ok: false},
            {tag: "email literal", f: "email", v: "a@[192.168.0.1]", ok: true},
            {tag: "email no domain", f: "email", v: "a@", ok: false},
            {tag: "notEmpty blanks", f: "notEmpty", v: "  ", ok: false},
            {tag: "notEmpty array of empty", f: "notEmpty", v: [""], ok: false},
            {tag: "notEmpty zero", f: "notEmpty", v: 0, ok: true},
            {tag: "notEmpty false", f: "notEmpty", v: false, ok: true},
            {tag: "notEmpty null", f: "notEmpty", v: null, ok: false}
        ]
    }
    function test_numbers(row) {
        compare(vv[row.f](row.v), row.ok)
    }

    // A weighted sum of 100 or 101 takes the check number 00; a larger one
    // is taken modulo 101 first.
    function test_snilsCheckOfHundred_data() {
        return [
            {tag: "sum 99", v: "10042762699", ok: true},
            {tag: "sum 100 with 00", v: "10035635500", ok: true},
            {tag: "sum 100 with 01", v: "10035635501", ok: false},
            {tag: "sum 101 with 00", v: "10007919000", ok: true},
            {tag: "sum 102 with 01", v: "10016629901", ok: true},
            {tag: "sum 102 with 02", v: "10016629902", ok: false}
        ]
    }
    function test_snilsCheckOfHundred(row) {
        compare(vv.snils(row.v), row.ok)
    }

    function test_factories() {
        verify(!vv.integer(1, 99999).validate(""))
        verify(vv.integer(1, 99999).validate("99999"))
        verify(!vv.integer(1, 99999).validate("100000"))
        verify(vv.integer().validate("-5"))
        verify(vv.regExp(/\d+/).validate("123"))
        verify(!vv.regExp(/\d+/).validate("12a3"))
        verify(!vv.regExp(/\d+/).validate(undefined))
        verify(!vv.regExp(/\d+/).validate(123))
        verify(vv.maximumLength(3).validate("абв"))
        verify(!vv.maximumLength(3).validate("абвг"))
        verify(vv.inputMask("999-999;_").validate("123-456"))
        verify(!vv.inputMask("999-999;_").validate("123-45"))
        verify(vv.inputMask("99").validate("12"))
        var big = vv.bigIntValidator("-99999999999999999999", "99999999999999999999")
        verify(big.validate("99999999999999999999"))
        verify(!big.validate("100000000000000000000"))
        verify(big.validate("-5"))
        verify(!big.validate("007"))
        var positive = vv.bigIntValidator("1")
        verify(!positive.validate("0"))
        verify(positive.validate("123456789012345678901234567890"))
        var dbl = vv.doubleValidator(0.5, 2.5, 2)
        compare(dbl.bottom, 0.5)
        verify(dbl.validate("2.5"))
        verify(!dbl.validate("2.51"))
        verify(!dbl.validate("x"))
    }

    Controls.TextField { id: field }

    function test_adjustControl() {
        vv.regExp(/\d{3}/).adjustControl(field)
        compare(field.validator.regExp.toString(), /\d{3}/.toString())
        field.text = ""
        field.forceActiveFocus()
        keyClick(Qt.Key_1)
        keyClick(Qt.Key_A)
        keyClick(Qt.Key_2)
        compare(field.text, "12")
        vv.integer(1, 50).adjustControl(field)
        compare(field.validator.top, 50)
        vv.maximumLength(4).adjustControl(field)
        compare(field.maximumLength, 4)
        vv.bigIntValidator("-1").adjustControl(field)
        compare(field.validator.regExp.toString(), /^(0|-?[1-9]{1}\d*)$/.toString())
        vv.doubleValidator(0, 10, 3).adjustControl(field)
        compare(field.validator.decimals, 3)
        compare(field.validator.locale, "C")
        field.validator = null
        field.maximumLength = 32767
    }

    Viewkit.LineRegExpValidator { id: lineValidator; regExp: /\d+/ }
    function test_lineValidatorFromQml() {
        field.validator = lineValidator
        field.text = ""
        field.forceActiveFocus()
        field.insert(0, "12\n34")
        compare(field.text, "1234")
        verify(field.acceptableInput)
        field.validator = null
    }

    function test_dates_data() {
        return [
            {tag: "first day refused", f: "isValidDate", v: "19000101", ok: false},
            {tag: "next day", f: "isValidDate", v: "19000102", ok: true},
            {tag: "last day refused", f: "isValidDate", v: "20991231", ok: false},
            {tag: "day before", f: "isValidDate", v: "20991230", ok: true},
            {tag: "month 13", f: "isValidDate", v: "20231345", ok: false},
            {tag: "29 February common", f: "isValidDate", v: "20230229", ok: false},
            {tag: "29 February leap", f: "isValidDate", v: "20240229", ok: true},
            {tag: "day 00", f: "isValidDate", v: "20230100", ok: false},
            {tag: "seven digits", f: "isValidDate", v: "2023010", ok: false},
            {tag: "empty", f: "isValidDate", v: "", ok: false},
            {tag: "date-time", f: "isValidDateTime", v: "20230101T235959", ok: true},
            {tag: "hour 24", f: "isValidDateTime", v: "20230101T246000", ok: false},
            {tag: "minute 60", f: "isValidDateTime", v: "20230101T106000", ok: false},
            {tag: "with a zone", f: "isValidDateTime", v: "20230101T101010+0300", ok: true},
            {tag: "before the range", f: "isValidDateTime", v: "19000101T000000", ok: false},
            {tag: "inside by a second", f: "isValidDateTime", v: "19000101T000001", ok: true}
        ]
    }
    function test_dates(row) {
        compare(dd[row.f](row.v), row.ok)
    }

    function test_dateComparisons() {
        verify(dd.isoDateLessThan("20230101", "20230102"))
        verify(!dd.isoDateLessThan("20230102", "20230102"))
        verify(dd.isoDateLessEqualThan("20230102", "20230102"))
        verify(!dd.isoDateLessThan(undefined, "20230102"))
        verify(dd.isoDateTimeLessThan("20230101T000000", "20230101T000001"))
        var today = Viewkit.Helper.toIsoDate(new Date())
        verify(dd.isoDateLessEqualThanToday(today))
        verify(!dd.isoDateLessThanToday(today))
        verify(dd.isoDateGreaterEqualThanToday(today))
        verify(!dd.isoDateGreaterThanToday(today))
        verify(dd.isoDateLessThanToday("20000101"))
        verify(dd.yearLessEqualThanCurrent(new Date().getFullYear()))
        verify(!dd.yearLessThanCurrent(new Date().getFullYear()))
        verify(dd.isoDatetimeGreaterEqualThanToday(Viewkit.Helper.toIsoDatetime(new Date())))
        verify(!dd.isoDatetimeGreaterEqualThanToday("20000101T000000"))
    }
}
