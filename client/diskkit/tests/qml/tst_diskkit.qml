import QtQuick 2.7
import QtTest 1.2
import Tarvik.Nuvex.Orvo.Diskkit 1.0

TestCase {
    name: "Diskkit"

    TemporaryDir { id: tmp }
    FileInfo { id: info }

    function test_context_object() {
        verify(Diskkit.applicationFilePath.length > 0)
        verify(tmp.path.length > 0)
        verify(Diskkit.exists(tmp.path))
    }

    function test_round_trip_data() {
        return [
            { tag: "plain", name: "a.txt" },
            { tag: "blank and cyrillic", name: "папка с пробелом/файл.txt" }
        ]
    }

    function test_round_trip(data) {
        var path = tmp.path + "/" + data.name
        verify(Diskkit.createTextFile(path, "UTF-8", "Привет"))
        compare(Diskkit.readTextFile(Diskkit.getUrlByFilepath(path).toString(), "UTF-8"), "Привет")
        var fi = Diskkit.getFileInfo(path)
        compare(fi.size, 12)
        compare(fi.suffix, "txt")
    }

    function test_async_read() {
        var path = tmp.path + "/async.txt"
        verify(Diskkit.createFile(path, "текст", "UTF-8"))
        var got = null
        Diskkit.readTextFileAsync(path, "UTF-8", function (t) { got = t })
        tryVerify(function () { return got !== null }, 5000)
        compare(got, "текст")
    }

    function test_file_info_defaults() {
        compare(info.name, "")
        compare(info.size, 0)
    }
}
