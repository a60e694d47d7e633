import QtQuick 2.7
import QtTest 1.2
import Tarvik.Nuvex.Orvo.FrameProbe 1.0 as Probe
import Tarvik.Nuvex.Orvo.SingleProbe 1.0 as Single

TestCase {
    name: "Frame"

    function test_composite_row_uses_native_type() {
        var g = Qt.createQmlObject('import Tarvik.Nuvex.Orvo.FrameProbe 1.0; Greeting {}', this)
        compare(g.text, "hello")
        compare(g.probe.answer, 42)
        g.destroy()
    }

    function test_relative_row_is_skipped() {
        var failed = false
        try {
            Qt.createQmlObject('import Tarvik.Nuvex.Orvo.FrameProbe 1.0; Lost {}', this)
        } catch (e) {
            failed = true
        }
        verify(failed)
    }

    function test_single_singleton_row() {
        compare(Single.Counter.count, 41)
        compare(Single.Counter.next(), 42)
    }
}
