// Fragments of two-column HTML tables for the rich-text viewers, with the
// classes "first_column", "second_column" and "single_column".
import QtQuick 2.15

QtObject {
    function escapeHtml(text) {
        return String(text)
            .replace(/&(?!(amp;|lt;|gt;|quot;|#039;))/g, "&amp;")
            .replace(/</g, "&lt;")
            .replace(/>/g, "&gt;")
            .replace(/"/g, "&quot;")
            .replace(/'/g, "&#039;")
    }

    function escapeNotRichText(text) {
        var source = String(text)
        var tag = /<\/(([a-z]{1,10})|(h[1-6]))>|<([a-z]{1,10}|(h[1-6])).*?>/g
        var result = ""
        var last = 0
        var match
        while ((match = tag.exec(source)) !== null) {
            result += escapeHtml(source.substring(last, match.index)) + match[0]
            last = match.index + match[0].length
        }
        return result + escapeHtml(source.substring(last))
    }

    function beginTable(args) {
        return "<table %1>".arg(args === undefined || args === null ? "" : args)
    }
    function endTable() {
        return "</table>"
    }
    function addRowText(text) {
        return "<tr><td colspan='2' class='single_column'>" + escapeHtml(text) + "</td></tr>"
    }
    function addRow(first, second) {
        if (second === undefined || second === null || second === "")
            return ""
        return "<tr>" + "<td class='first_column'>" + first + "</td>"
                + "<td class='second_column'>" + escapeHtml(second) + "</td>" + "</tr>"
    }
    function addRowHeader(text, level) {
        return "<tr><td colspan='2'><h%1>".arg(level) + escapeHtml(text) + "</h%1></td></tr>".arg(level)
    }
    function addRowH1(text) { return addRowHeader(text, 1) }
    function addRowH2(text) { return addRowHeader(text, 2) }
    function addRowH3(text) { return addRowHeader(text, 3) }
    function addRowH4(text) { return addRowHeader(text, 4) }
    function addRowH5(text) { return addRowHeader(text, 5) }
    function addRowH6(text) { return addRowHeader(text, 6) }
    function addBlankRow() {
        return "<tr><td colspan='2'></td></tr>"
    }
    function blankString() {
        return "<tr/>"
    }
}
