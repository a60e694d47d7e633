import QtQuick 2.15
import QtTest 1.2
import Tarvik.Nuvex.Orvo.Viewkit 1.0 as Viewkit

TestCase {
    name: "JsUtilsHtmlUtils"

    readonly property var jj: Viewkit.JsUtils
    Viewkit.HtmlUtils { id: html }

    function test_paths() {
        var data = {"a": [{"b": {"c": 1}}, {"b": {"c": 2}}], "x": {"y": 0}}
        compare(jj.valueOr(data, "a.b.c", "-"), "-")
        compare(jj.valueOr(data, "a.b.c", "-", true), 1)
        compare(jj.valueOr(data, "x.y", "-"), 0)
        compare(jj.getValues(data, "a.b.c"), [1, 2])
        compare(jj.getValues({"p": {"q": "v"}}, "p.q"), "v")
        compare(jj.getValues(data, "x.y"), undefined)
        verify(jj.hasProperty(data, "x.y"))
        verify(!jj.hasProperty(data, "x.z"))
        verify(jj.hasAllProperties(data, ["x", "x.y"]))
        var target = {}
        jj.setProperty(target, "m.n.o", 5)
        compare(target, {"m": {"n": {"o": 5}}})
        jj.setProperty(undefined, "m", 5)
    }

    function test_merge() {
        compare(jj.merge({"a": {"b": 1, "c": 2}}, {"a": {"b": null, "c": 3}}), {"a": {"b": 1, "c": 3}})
        var to = jj.merge({"a": 1}, {"a": undefined}, false)
        compare(to.a, 1)
        to = jj.merge({"a": 1}, {"a": undefined}, true)
        compare(to.a, undefined)
        compare(jj.merge({"l": [1, 2]}, {"l": [9]}), {"l": [9, 2]})
        compare(jj.merge({"l": [{"a": 1}]}, {"l": [{"b": 2}]}), {"l": [{"b": 2}]})
        verify(jj.isArraysEquals([1, "a"], [1, "a"]))
        verify(!jj.isArraysEquals([1], ["1"]))
        verify(jj.isEmptyObject({}))
        verify(!jj.isEmptyObject({"a": 1}))
    }

    function test_html() {
        compare(html.escapeHtml("a &amp; b & <c> \"d\" 'e'"), "a &amp; b &amp; &lt;c&gt; &quot;d&quot; &#039;e&#039;")
        compare(html.escapeNotRichText("<b>1 < 2</b>"), "<b>1 &lt; 2</b>")
        compare(html.escapeNotRichText(5), "5")
        compare(html.beginTable(), "<table >")
        compare(html.addRow("<i>Имя</i>", "<x>"),
                "<tr><td class='first_column'><i>Имя</i></td><td class='second_column'>&lt;x&gt;</td></tr>")
        compare(html.addRow("a", ""), "")
        compare(html.addRowText("a<b"), "<tr><td colspan='2' class='single_column'>a&lt;b</td></tr>")
        compare(html.addRowH3("T"), "<tr><td colspan='2'><h3>T</h3></td></tr>")
        compare(html.addBlankRow(), "<tr><td colspan='2'></td></tr>")
        compare(html.blankString(), "<tr/>")
    }
}
