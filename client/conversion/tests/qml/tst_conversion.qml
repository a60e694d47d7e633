import QtQuick 2.7
import QtTest 1.2
import Tarvik.Nuvex.Orvo.Conversion 1.0

TestCase {
    name: "Conversion"

    ConversionObject { id: created }

    function test_amount_in_words() {
        var r = Conversion.doubleToWords(21000.05, 2)
        compare(r.length, 2)
        compare(r[0], "двадцать одна тысяча")
        compare(r[1], "пять")
    }

    function test_words_data() {
        return [
            { tag: "default gender", args: [1], text: "один" },
            { tag: "neuter", args: [1, 0], text: "одно" },
            { tag: "feminine thousands", args: [21000, 1], text: "двадцать одна тысяча" },
            { tag: "collective", args: [2, 3], text: "двое" },
            { tag: "negative", args: [-5], text: "минус пять" }
        ]
    }

    function test_words(data) {
        compare(Conversion.numberToWords.apply(Conversion, data.args), data.text)
        compare(created.numberToWords.apply(created, data.args), data.text)
    }

    function test_failures_throw() {
        var message = ""
        try { Conversion.doubleToWords(1, 2.5 * 2) } catch (e) { message = e.message }
        compare(message, "frac can be in range [0, 3]")
        message = ""
        try { created.stoul("xyz", 10) } catch (e) { message = e.message }
        verify(message.indexOf("stoul") === 0, message)
    }

    function test_bytes() {
        compare(Conversion.toHexString(Conversion.fromBase64("AP8=")), "00ff")
        compare(Conversion.toBase64(Conversion.encodeFromUnicode("Жук", "windows-1251")), "xvPq")
    }
}
