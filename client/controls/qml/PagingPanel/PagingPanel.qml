// The page switcher of paged lists: a sliding window of numbered page
// buttons that keeps the current page in the middle while it can.
import QtQuick 2.15
import QtQuick.Layouts 1.15

RowLayout {
    id: panel

    readonly property int currentPage: _currentPage
    property int pagesAmount: 0
    property int visiblePages: 5
    property int align: Qt.AlignLeft
    readonly property int firstPage: _firstPage
    readonly property int buttonsCount: _n
    readonly property int checkedIndex: _checkedIndex
    property int _currentPage: 0
    property int _firstPage: 0
    property int _checkedIndex: 0
    property int _n: 0
    readonly property int _half: Math.floor(_n / 2)

    function _choose(i) {
        _checkedIndex = i
        _currentPage = _firstPage + i
    }

    // Puts the window around a page; the page must exist, or be 0 without pages.
    function _place(pageNum) {
        _n = Math.min(visiblePages, pagesAmount)
        var first = pageNum - Math.floor(_n / 2)
        if (first + _n > pagesAmount)
            first = pagesAmount - _n
        if (first < 0)
            first = 0
        _firstPage = first
        _checkedIndex = pageNum - first
        _currentPage = pageNum
    }

    function setCurrentPage(pageNum) {
        if (pageNum < 0 || pageNum >= pagesAmount)
            return
        _place(pageNum)
    }

    function first() {
        _firstPage = 0
        _choose(0)
    }

    function last() {
        _firstPage = pagesAmount - _n
        _choose(_n - 1)
    }

    function previous() {
        var i = _checkedIndex
        if (i > _half) {
            _choose(i - 1)
        } else if (i === _half) {
            _firstPage -= 1
            _currentPage -= 1
        } else {
            var shift = _half - i + 1
            if (_firstPage - shift < 0) {
                var page = _currentPage - 1
                _firstPage = 0
                _choose(page)
            } else {
                _firstPage -= shift
                _choose(_half)
            }
        }
    }

    function next() {
        var i = _checkedIndex
        if (i < _half) {
            _choose(i + 1)
        } else if (i === _half) {
            _firstPage += 1
            _currentPage += 1
        } else {
            var shift = i - _half + 1
            if (_firstPage + shift + _n > pagesAmount) {
                var page = _currentPage + 1
                _firstPage = pagesAmount - _n
                _choose(page - _firstPage)
            } else {
                _firstPage += shift
                _choose(_half)
            }
        }
    }

    onPagesAmountChanged: {
        _n = Math.min(visiblePages, pagesAmount)
        // The kept page gets a window that fits the new count; without
        // pages the panel stands at page 0 with no buttons.
        if (_currentPage < _n - 1)
            _place(_currentPage)
        else if (pagesAmount > 0)
            setCurrentPage(0)
        else
            _place(0)
    }
    onVisiblePagesChanged: _place(Math.min(_currentPage, Math.max(0, pagesAmount - 1)))
    Component.onCompleted: _place(0)

    spacing: 4

    Item {
        Layout.fillWidth: panel.align !== Qt.AlignLeft
        visible: panel.align !== Qt.AlignLeft
    }

    PagingPanelBtn {
        objectName: "firstButton"
        text: "<<"
        visible: panel.pagesAmount > 0 && panel._firstPage > 0
        onClicked: panel.first()
    }
    PagingPanelBtn {
        objectName: "previousButton"
        text: "<"
        visible: panel.pagesAmount > 0 && panel._firstPage > 0
        onClicked: panel.previous()
    }
    Repeater {
        objectName: "pages"
        model: panel._n
        PagingPanelBtn {
            objectName: "page_" + index
            text: String(panel._firstPage + index + 1)
            current: index === panel._checkedIndex
            onClicked: panel._choose(index)
        }
    }
    PagingPanelBtn {
        objectName: "nextButton"
        text: ">"
        visible: panel.pagesAmount > 0 && panel._firstPage + panel._n < panel.pagesAmount
        onClicked: panel.next()
    }
    PagingPanelBtn {
        objectName: "lastButton"
        text: ">>"
        visible: panel.pagesAmount > 0 && panel._firstPage + panel._n < panel.pagesAmount
        onClicked: panel.last()
    }

    Item {
        Layout.fillWidth: panel.align !== Qt.AlignRight
        visible: panel.align === Qt.AlignCenter
    }
}
