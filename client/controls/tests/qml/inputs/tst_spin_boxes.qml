import QtQuick 2.15
import QtTest 1.2
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

Item {
    id: root
    width: 400
    height: 300

    Component {
        id: spinBox
        Controls.SpinBox { editable: true }
    }
    Component {
        id: floatBox
        Controls.FloatingPointSpinBox { width: 120 }
    }
    Controls.PushButton {
        id: elsewhere
        y: 200
    }

    TestCase {
        name: "SpinBoxes"
        when: windowShown

        function typeText(text) {
            for (var i = 0; i < text.length; ++i)
                keyClick(text[i])
        }

        function arrow(box, name) {
            for (var i = 0; i < box.children.length; ++i)
                if (box.children[i].objectName === name)
                    return box.children[i]
            return null
        }

        function test_plain_input_follows_each_keystroke() {
            var s = createTemporaryObject(spinBox, root, { from: 0, to: 100, value: 5 })
            s.contentItem.forceActiveFocus()
            s.contentItem.selectAll()
            typeText("4")
            compare(s.value, 4)
            typeText("2")
            compare(s.value, 42)
            s.contentItem.selectAll()
            keyClick(Qt.Key_Backspace)
            compare(s.text, "")
            compare(s.value, 42)
            elsewhere.forceActiveFocus()
            compare(s.value, 0)
            compare(s.text, "0")
        }

        function test_text_limits_and_form() {
            var s = createTemporaryObject(spinBox, root, { from: -5, to: 12345, value: 1234 })
            compare(s.text, "1234")
            compare(s.textMaximumLength, 5)
            s.to = 0
            compare(s.textMaximumLength, 23)
        }

        function test_manual_input_applies_when_finished() {
            var s = createTemporaryObject(spinBox, root, { from: 10, to: 99, value: 20, manualInput: true })
            s.contentItem.forceActiveFocus()
            s.contentItem.selectAll()
            typeText("5")
            compare(s.text, "5")
            compare(s.value, 20)
            keyClick(Qt.Key_Return)
            compare(s.value, 10)
            compare(s.text, "10")
            s.contentItem.selectAll()
            typeText("-")
            compare(s.text.indexOf("-"), -1)
        }

        function test_manual_input_steps_from_typed_number_data() {
            return [
                { tag: "up arrow", how: "up", result: 13 },
                { tag: "down arrow", how: "down", result: 11 },
                { tag: "up key", how: "key", result: 13 },
            ]
        }
        function test_manual_input_steps_from_typed_number(row) {
            var s = createTemporaryObject(spinBox, root, { from: 0, to: 99, value: 40, manualInput: true })
            s.contentItem.forceActiveFocus()
            s.contentItem.selectAll()
            typeText("12")
            compare(s.value, 40)
            if (row.how === "key")
                keyClick(Qt.Key_Up)
            else
                mouseClick(arrow(s, row.how === "up" ? "upIndicator" : "downIndicator"))
            compare(s.value, row.result)
            compare(s.text, String(row.result))
        }

        function test_arrow_steps_once() {
            var s = createTemporaryObject(spinBox, root, { from: 0, to: 99, value: 7 })
            mouseClick(arrow(s, "upIndicator"))
            compare(s.value, 8)
            verify(s.activeFocus)
            mouseClick(arrow(s, "downIndicator"))
            mouseClick(arrow(s, "downIndicator"))
            compare(s.value, 6)
        }

        function test_floating_point_in_russian_locale() {
            var f = createTemporaryObject(floatBox, root, { realValue: 1.5 })
            compare(f.value, 150)
            compare(f.text, "1,50")
            f.contentItem.forceActiveFocus()
            f.contentItem.selectAll()
            typeText("2,5")
            compare(f.realValue, 1.5)
            keyClick(Qt.Key_Return)
            compare(f.realValue, 2.5)
            compare(f.value, 250)
            compare(f.text, "2,50")
            compare(f.textMaximumLength, 5)
        }
    }
}
