// Layout checks of a shown window, for the Quick Tests and the person's
// walk: the fields a person sees (texts, text inputs and controls with a
// text, such as buttons and check boxes) must not lie on one another, and
// none may be cut off by the window or by a scrolling view.
//
//   import Tarvik.Nuvex.Orvo.Testing 1.0
//   compare(Layout.overlaps(dialog.contentItem), [])
//   compare(Layout.cutOff(dialog.contentItem), [])
//
// A control whose label is elided ("Обн…" for "Обновить") and a text drawn
// past its own box count as cut off too; a plain text that elides by design
// (a cell of a narrow list) does not.
//
// A field is reported by its objectName, else by its text. Parts of a field
// hidden by a clipping ancestor do not count for overlaps; two fields may
// touch (share an edge) but not share a pixel.
.pragma library

function _isField(item) {
    if ("contentWidth" in item && "font" in item && "text" in item && !("availableWidth" in item))
        return true  // Text, TextInput, TextEdit (and the text fields built on them)
    // A control that shows a text (buttons, check boxes, combo boxes);
    // containers such as group boxes and scroll views are walked through.
    return "availableWidth" in item && ("displayText" in item || ("text" in item && !("title" in item)))
}

function _describe(item) {
    if (item.objectName)
        return item.objectName
    var text = "displayText" in item ? item.displayText : item.text
    return String(text)
}

function _intersect(a, b) {
    var x = Math.max(a.x, b.x), y = Math.max(a.y, b.y)
    var r = Math.min(a.x + a.width, b.x + b.width), bottom = Math.min(a.y + a.height, b.y + b.height)
    return { x: x, y: y, width: Math.max(0, r - x), height: Math.max(0, bottom - y) }
}

// Text.ElideNone and Text.NoWrap: the enumerations are not reached from a
// library script.
var _elideNone = 3
var _noWrap = 0

// A text wider than its box, drawn over whatever lies beside it.
function _spills(text) {
    return text.elide === _elideNone && text.wrapMode === _noWrap && text.contentWidth > text.width + 1
}

function _truncated(item) {
    if ("elide" in item && "contentWidth" in item)
        return _spills(item)
    var label = "contentItem" in item ? item.contentItem : null
    if (!label || !("elide" in label) || !("truncated" in label))
        return false
    return label.truncated || _spills(label)
}

function _sceneRect(item) {
    var p = item.mapToItem(null, 0, 0)
    return { x: p.x, y: p.y, width: item.width, height: item.height }
}

// Every shown field below `root`, with its whole rectangle and the part of
// it that the clipping ancestors (and `root` itself) leave in view.
function fields(root) {
    var found = []
    var walk = function (item, clipRect) {
        if (!item.visible || item.opacity === 0)
            return
        var rect = _sceneRect(item)
        var inView = item.clip ? _intersect(clipRect, rect) : clipRect
        if (_isField(item)) {
            if (item.width > 0 && item.height > 0)
                found.push({ item: item, name: _describe(item), rect: rect, shown: _intersect(clipRect, rect),
                             truncated: _truncated(item) })
            return
        }
        for (var i = 0; i < item.children.length; ++i)
            walk(item.children[i], inView)
    }
    walk(root, _sceneRect(root))
    return found
}

// "a / b" for each pair of fields whose shown parts share a pixel.
function overlaps(root) {
    var all = fields(root)
    var pairs = []
    for (var i = 0; i < all.length; ++i) {
        for (var j = i + 1; j < all.length; ++j) {
            var common = _intersect(all[i].shown, all[j].shown)
            if (common.width >= 1 && common.height >= 1)
                pairs.push(all[i].name + " / " + all[j].name)
        }
    }
    return pairs
}

// The fields that are not wholly in view, or whose text is cut.
function cutOff(root) {
    return fields(root).filter(function (f) {
        return f.truncated || f.shown.width + 0.5 < f.rect.width || f.shown.height + 0.5 < f.rect.height
    }).map(function (f) { return f.name })
}
