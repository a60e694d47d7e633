import QtQuick 2.7
import QtTest 1.2
import Tarvik.Nuvex.Orvo.Packkit 1.0

TestCase {
    name: "Packkit"

    Unzipper { id: unzipper }
    Zipper { id: zipper }
    SignalSpy { id: compressSpy; target: zipper; signalName: "compressChanged" }

    function test_defaults() {
        compare(unzipper.destinationDirectory, "")
        compare(Object.keys(unzipper.files).length, 0)
        compare(unzipper.filesPaths.length, 0)
        compare(zipper.compress, true)
    }

    function test_memory_round_trip() {
        var bytes = null
        zipper.zipFiles([{ name: "папка/файл.txt", content: "Привет" }], "", function (r) { bytes = r })
        tryVerify(function () { return bytes !== null }, 10000)
        verify(!bytes.error)
        verify(bytes.byteLength > 0)
        compare(unzipper.getFileNames(bytes), ["папка/файл.txt"])
        verify(unzipper.unzip(bytes))
        compare(unzipper.files["папка/файл.txt"].byteLength, 12)
    }

    function test_compress_signal() {
        compressSpy.clear()
        zipper.compress = true
        compare(compressSpy.count, 0)
        zipper.compress = false
        compare(compressSpy.count, 1)
        zipper.compress = true
    }
}
