import QtQuick 2.15
import QtTest 1.2
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

Item {
    id: root
    width: 500
    height: 100

    Component {
        id: paging
        Controls.PagingPanel { width: 400 }
    }

    TestCase {
        name: "PagingPanel"
        when: windowShown

        function button(p, name) {
            for (var i = 0; i < p.children.length; ++i)
                if (p.children[i].objectName === name)
                    return p.children[i]
            return null
        }

        function labels(p) {
            var shown = []
            for (var i = 0; i < p.buttonsCount; ++i) {
                var b = button(p, "page_" + i)
                shown.push(b.text + (b.current ? "*" : ""))
            }
            return shown.join(" ")
        }

        // Clicks land on alternating spots, so that two in a row are never
        // taken for a double click.
        property bool _spot: false
        function press(b) {
            // The row lays out at the next frame: click where the button is now.
            waitForRendering(b.parent, 50)
            _spot = !_spot
            mouseClick(b, _spot ? 3 : b.width - 3, _spot ? 3 : b.height - 3)
        }

        function make(pages) {
            var p = createTemporaryObject(paging, root, { pagesAmount: pages })
            waitForRendering(p)
            return p
        }

        function test_few_pages_show_no_arrows() {
            var p = make(3)
            compare(labels(p), "1* 2 3")
            verify(!button(p, "previousButton").visible)
            verify(!button(p, "nextButton").visible)
            verify(!button(p, "lastButton").visible)
        }

        function test_next_moves_inside_then_slides() {
            var p = make(20)
            var next = button(p, "nextButton")
            press(next)
            compare(p.currentPage, 1)
            press(next)
            compare(p.currentPage, 2)
            compare(labels(p), "1 2 3* 4 5")
            press(next)
            compare(p.currentPage, 3)
            compare(labels(p), "2 3 4* 5 6")
            verify(button(p, "previousButton").visible)
            press(button(p, "previousButton"))
            compare(p.currentPage, 2)
            compare(labels(p), "1 2 3* 4 5")
        }

        function test_page_buttons_and_jumps() {
            var p = make(20)
            press(button(p, "page_4"))
            compare(p.currentPage, 4)
            press(button(p, "page_4"))
            compare(p.currentPage, 4)
            press(button(p, "lastButton"))
            compare(p.currentPage, 19)
            compare(labels(p), "16 17 18 19 20*")
            press(button(p, "firstButton"))
            compare(p.currentPage, 0)
            compare(labels(p), "1* 2 3 4 5")
        }

        function test_set_current_page_data() {
            return [
                { tag: "last", page: 19, current: 19, labels: "16 17 18 19 20*" },
                { tag: "past the end", page: 20, current: 0, labels: "1* 2 3 4 5" },
                { tag: "negative", page: -1, current: 0, labels: "1* 2 3 4 5" },
                { tag: "middle", page: 10, current: 10, labels: "9 10 11* 12 13" },
            ]
        }
        function test_set_current_page(row) {
            var p = make(20)
            p.setCurrentPage(row.page)
            compare(p.currentPage, row.current)
            compare(labels(p), row.labels)
        }

        function test_changing_the_page_count_data() {
            return [
                { tag: "more pages far away", from: 20, to: 30, page: 10, current: 0, labels: "1* 2 3 4 5" },
                { tag: "more pages near", from: 20, to: 30, page: 2, current: 2, labels: "1 2 3* 4 5" },
                { tag: "fewer pages keep a fitting window", from: 20, to: 5, page: 1, current: 1, labels: "1 2* 3 4 5" },
                { tag: "no pages", from: 20, to: 0, page: 7, current: 0, labels: "" },
            ]
        }
        function test_changing_the_page_count(row) {
            var p = make(row.from)
            p.setCurrentPage(row.page)
            if (row.tag === "fewer pages keep a fitting window") {
                // The window stands at page 1 before the count shrinks.
                p.setCurrentPage(3)
                press(button(p, "page_0"))
                compare(p.currentPage, 1)
                compare(p.firstPage, 1)
            }
            p.pagesAmount = row.to
            compare(p.currentPage, row.current)
            compare(labels(p), row.labels)
            verify(p.firstPage + p.buttonsCount <= Math.max(row.to, 0))
        }
    }
}
