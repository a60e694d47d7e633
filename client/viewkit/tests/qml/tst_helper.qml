import QtQuick 2.15
import QtTest 1.2
import Tarvik.Nuvex.Orvo.Viewkit 1.0 as Viewkit
import Tarvik.Nuvex.Orvo.Diskkit 1.0

TestCase {
    name: "Helper"

    readonly property var hh: Viewkit.Helper

    function test_plural_data() {
        return [
            {tag: "1", n: 1, form: "файл"}, {tag: "2", n: 2, form: "файла"}, {tag: "5", n: 5, form: "файлов"},
            {tag: "0", n: 0, form: "файлов"}, {tag: "11", n: 11, form: "файлов"}, {tag: "12", n: 12, form: "файлов"},
            {tag: "21", n: 21, form: "файл"}, {tag: "22", n: 22, form: "файла"}, {tag: "101", n: 101, form: "файл"},
            {tag: "111", n: 111, form: "файлов"}, {tag: "112", n: 112, form: "файлов"}, {tag: "114", n: 114, form: "файлов"},
            {tag: "122", n: 122, form: "файла"}, {tag: "1011", n: 1011, form: "файлов"}, {tag: "text", n: "abc", form: "файлов"},
            {tag: "numeric text", n: "3", form: "файла"}
        ]
    }
    function test_plural(row) {
        compare(hh.plural(row.n, "файл", "файла", "файлов"), row.form)
    }

    function test_endings() {
        compare(hh.numberTextSuffix(112, "a", "b", "c"), "c")
        compare(hh.numberTextSuffix(22, "a", "b", "c"), "b")
        compare(hh.numberTextSuffix(21, "a", "b", "c"), "a")
        compare(hh.numberTextSuffix(11, "a", "b", "c"), "c")
        compare(hh.unitTextSuffixes(1), ["", "", "й"])
        compare(hh.unitTextSuffixes(3), ["о", "а", "х"])
        compare(hh.unitTextSuffixes(13), ["о", "ов", "х"])
        compare(hh.unitTextSuffixes(25), ["о", "ов", "х"])
        compare(hh.firstLetterToLowerCase("Файл"), "файл")
        compare(hh.firstLetterToLowerCase(""), "")
    }

    function test_digitStrings() {
        verify(hh.compareDigitsStrings("12345678901234567891", "12345678901234567890") > 0)
        verify(hh.compareDigitsStrings("-5", "-4") < 0)
        verify(hh.compareDigitsStrings("-5", "0") < 0)
        verify(hh.compareDigitsStrings("100", "99") > 0)
        compare(hh.compareDigitsStrings("42", "42"), 0)
    }

    function test_values() {
        compare(hh.valueByPath({"a": {"b": 0}}, "a.b", 5), 0)
        compare(hh.valueByPath({"a": {}}, "a.b.c", 5), 5)
        compare(hh.valueByPath(null, "a", 5), 5)
        verify(hh.isNumeric("12.5"))
        verify(!hh.isNumeric("12px"))
        verify(!hh.isNumeric(""))
        verify(hh.isUuid("123e4567-E89B-12d3-a456-426614174000"))
        verify(!hh.isUuid("123e4567-e89b-62d3-a456-426614174000"))
        verify(hh.containsCyrillic("abcЁ"))
        compare(hh.padNumberToString(7, 5, "ab"), "abab7")
        compare(hh.padNumberToString(7, 4, "0"), "0007")
        compare(hh.padNumberToString(7, 4, ""), "7")
        compare(hh.padNumberToString(7, 4, "ab"), "aab7")
        compare(hh.padNumberToString(7, 3, "ab"), "ab7")
        var sorted = hh.sortByField([{"v": "б"}, {"v": null}, {"v": "а"}], "v")
        compare(sorted.map(function (e) { return e.v }), [null, "а", "б"])
        compare(hh.sortByField([{"v": 10}, {"v": 9}], "v")[0].v, 9)
    }

    function test_fileItems() {
        compare(hh.makeLocalFileBinaryItem("/tmp/a.pdf"), "localPath:/tmp/a.pdf")
        compare(hh.localPathFromFileBinaryItem("localPath:/tmp/a.pdf"), "/tmp/a.pdf")
        compare(hh.fileIdFromFileBinaryItem("file:42"), "42")
        compare(hh.fileIdFromFileBinaryItem("localPath:/x"), undefined)
        compare(hh.filesToAttachments([{"name": "a", "content": "file:7"}, {"name": "b", "content": "localPath:/b"}]),
                [{"name": "a", "fileId": "7"}, {"name": "b", "localPath": "/b"}])
        compare(hh.filesToAttachments(undefined), [])
        compare(hh.getFileExtension("/x/a.tar.gz"), "gz")
        compare(hh.getFileExtension(".profile"), undefined)
        compare(hh.checkExtension("file:///x/a", ".pdf"), "file:///x/a.pdf")
        compare(hh.checkExtension("file:///x/a.pdf", ".pdf"), "file:///x/a.pdf")
    }

    function test_uniqueNames() {
        var folder = testFolder + "/unique"
        Diskkit.createDir(folder)
        compare(hh.getUniqueFileName(folder, "a.txt"), "a.txt")
        Diskkit.createFile(folder + "/a.txt", "x", "UTF-8")
        Diskkit.createFile(folder + "/a (1).txt", "x", "UTF-8")
        compare(hh.getUniqueFileName(folder, "a.txt"), "a (2).txt")
        // A name without a dot is numbered at its end, not at a folder's dot.
        Diskkit.createDir(testFolder + "/v1.0")
        Diskkit.createFile(testFolder + "/v1.0/README", "x", "UTF-8")
        compare(hh.getUniqueFileName(testFolder + "/v1.0", "README"), "README (1)")
        // A name is one path component: nothing lands outside the folder.
        compare(hh.getUniqueFileName(folder, "../../etc/passwd"), "passwd")
        compare(hh.getUniqueFileName(folder, "sub/a.txt"), "a (2).txt")
        compare(hh.getUniqueFileName(folder, ".."), "")
        compare(hh.getUniqueFileUrl(Diskkit.getUrlByFilepath(folder + "/a.txt")).toString(),
                Diskkit.getUrlByFilepath(folder + "/a (2).txt").toString())
    }

    function test_recursiveEdits() {
        compare(hh.deleteKey({"a": {"k": 1}, "b": 2, "k": 3}, "k"), {"b": 2})
        compare(hh.deleteKey({"list": [{"k": 1}, {"k": 2, "j": 3}]}, "k"), {"list": [{"j": 3}]})
        compare(hh.setValueForKey({"a": {"k": 1}, "k": 2}, "k", 0), {"a": {"k": 0}, "k": 0})
        verify(hh.arrayHasValue([1, 2], [5, 2]))
        verify(!hh.arrayHasValue([1, 2], [5]))
        verify(hh.arrayHasValue([1, 2], 1))
    }

    function test_evaluate() {
        compare(hh.evaluate("1 + 2"), 3)
        compare(hh.evaluate("valueOr(undefined, 4)"), 4)
    }

    // Local and UTC readers: the test runs under several time zones.
    function test_dates() {
        var local = hh.fromLocalIsoDate("20230315")
        compare(local.getFullYear(), 2023)
        compare(local.getMonth(), 2)
        compare(local.getDate(), 15)
        compare(local.getHours(), 0)
        var utc = hh.fromIsoDateTime("20230315T231500.123+03")
        compare(utc.getTime(), Date.UTC(2023, 2, 15, 23, 15, 0))
        compare(hh.fromIsoDate("20230315").getTime(), Date.UTC(2023, 2, 15))
        var t = hh.fromLocalIsoDateTime("20230315T101112.5")
        compare([t.getHours(), t.getMinutes(), t.getSeconds()], [10, 11, 12])
        compare(hh.isoDateToString("20230315"), "15.03.2023")
        compare(hh.isoDateTimeToString("20230315T101112Z"), "10:11:12 15.03.2023")
        compare(hh.toIsoDate(new Date(2023, 0, 5)), "20230105")
        compare(hh.toIsoDatetime(new Date(2023, 0, 5, 14, 3, 9)), "20230105T140309")
        compare(hh.isoDateFromString("05.01.2023", "dd.MM.yyyy"), "20230105")
        compare(hh.dateFromStringToString("20230105"), "2023.01.05")
        compare(hh.dateTimeFromStringToString("20230105T140309"), "05.01.2023 14:03:09")
        compare(hh.utcToString(undefined, "dd"), "")
        compare(hh.utcToDateTimeString(hh.toTime_t(new Date(2023, 0, 5, 14, 3, 9))), "05.01.2023 14:03:09")
        var now = new Date()
        verify(hh.isUpToTodayExclusive(new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1)))
        verify(!hh.isUpToTodayExclusive(new Date(now.getFullYear(), now.getMonth(), now.getDate())))
        verify(hh.isUpToTodayInclusive(new Date(now.getFullYear(), now.getMonth(), now.getDate())))
        verify(!hh.isUpToTodayInclusive(now.getHours() > 0 || now.getMinutes() > 0 ? now : new Date(now.getTime() + 1000)))
    }
}
