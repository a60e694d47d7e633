// The table of the organisation's user accounts: persons merged with their
// pending change requests, filtered, sorted, selected by identity across
// data changes, coloured by the state of their certificates, with stored
// column widths and order and an export of the shown rows to CSV or PDF.
import QtQuick 2.15
import Qt.labs.settings 1.0
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls
import Tarvik.Nuvex.Orvo.Viewkit 1.0 as Viewkit
// Its plug-in gives the engine the file-system object "Diskkit".
import Tarvik.Nuvex.Orvo.Diskkit 1.0 as Disk
import Tarvik.Nuvex.Orvo.Report 1.0 as Report
import "../CacheTableView" as Table
import "UsersData.js" as UsersData
import "UsersExport.js" as UsersExport

Rectangle {
    id: tab

    readonly property var tableModel: table.model
    property alias tableFocus: table.viewFocus
    readonly property int shownQty: table.rowCount
    property var selectedRows: []
    property string searchText
    property int defaultSortColumn: 2
    property var loadData
    property bool exportSelected: false

    signal doubleClicked(var rawData)

    // The full data (raw entries) and what the rows are made of.
    property var _entries: []
    property var _filters: ({})
    property bool _replacing: false
    property bool _userColumnsShown: true
    property bool _groupColumnShown: true
    readonly property var _services: Controls.Utils.services()
    readonly property bool _certificateIssue: !!_services && !!_services.monitX
                                              && _services.monitX.certificate_issue_enabled === true
    // Counted on each change of the table's selection: the check boxes
    // follow it, the header box shows how much of the table it covers.
    property int _selectionVersion: 0
    property int _selectedCount: 0
    property bool _selectionNoted: false
    readonly property int _headerState: _selectedCount === 0 ? Qt.Unchecked
                                        : _selectedCount >= table.rowCount ? Qt.Checked : Qt.PartiallyChecked
    // The row made of each entry by its key, remade when the entry's person
    // or request object is replaced.
    property var _rowCache: ({})
    property var _exportDialog: null
    // Rows are shown once the table has taken its columns; data given
    // before that wait for it.
    property bool _tableReady: false

    readonly property string _emptyDataText: qsTr("Данные для выгрузки отсутствуют")
    readonly property string _successText: qsTr("Данные успешно выгружены")
    readonly property string _errorText: qsTr("Ошибка записи в файл при выгрузке данных. Операция отменена.")

    // The business rules the rows are made with.
    readonly property var _bl: ({
        "accountStates": Viewkit.Bl.accountStates,
        "changePersonRequest": Viewkit.Bl.changePersonRequest,
        "userRoleUser": Viewkit.Bl.userRoles.user,
        "getPersonFio": function (person) { return Viewkit.Bl.getPersonFio(person) },
        "groupName": function (groupId) {
            return Viewkit.Bl.cache ? Viewkit.Bl.cache.getPersonGroupName({"person_group_id": groupId}) : ""
        },
        "certRequestText": function (status) { return Viewkit.Bl.certRequestStates.info.value(status) },
        "pkNotAfter": function (cert) { return Viewkit.Bl.pkNotAfter(cert) },
        "dateText": function (utc) { return Viewkit.Helper.utcToDateString(utc) },
        "dateTimeText": function (utc) {
            return Viewkit.Helper.utcToDate(utc).toLocaleString(Qt.locale(), Locale.ShortFormat)
        }
    })

    color: "white"

    // Data

    function assignData(persons, changePersonRequests) {
        _replacing = true
        table.currentRow = -1
        table.model = []
        selectedRows = []
        _selectionNoted = false
        _rowCache = {}
        _entries = UsersData.merge(persons || [], changePersonRequests || [], function (text) { console.error(text) })
        _replacing = false
        _refresh()
    }

    function updateData(filter) {
        if (filter && filter.group)
            setColumns(filter.group)
        if (typeof loadData !== "function")
            return
        var data
        try {
            data = loadData(filter)
        } catch (e) {
            console.error(JSON.stringify(e instanceof Error ? {"name": e.name, "message": e.message} : e))
            return
        }
        assignData(data ? data.persons : [], data ? data.change_person_requests : [])
    }

    function parseChanges(changes) {
        if (_replacing || !changes)
            return
        var persons = changes.persons || {}
        var requests = changes.change_person_requests || {}
        UsersData.updatePersons(_entries, persons.forUpdate)
        UsersData.deletePersons(_entries, persons.forDelete)
        UsersData.updateRequests(_entries, requests.forUpdate, _bl)
        UsersData.deleteRequests(_entries, requests.forDelete)
        _refresh()
    }

    function parsePersons(persons) {
        UsersData.updatePersons(_entries, persons)
        _refresh()
    }
    function parseRequests(requests) {
        UsersData.updateRequests(_entries, requests, _bl)
        _refresh()
    }
    function deletePersons(personIds) {
        UsersData.deletePersons(_entries, personIds)
        _refresh()
    }
    function deleteRequests(requestIds) {
        UsersData.deleteRequests(_entries, requestIds)
        _refresh()
    }

    function hasPerson(personId) { return UsersData.indexOfPerson(_entries, personId) }
    function hasChangePersonRequest(requestId) { return UsersData.indexOfRequest(_entries, requestId) }
    function getRawData(row) {
        var shown = table.model
        return shown && row >= 0 && row < shown.length ? shown[row].rawData : undefined
    }

    // View

    function setFilters(filters) {
        _filters = filters || {}
        _refresh()
    }

    function setColumns(group) {
        if (group) {
            _userColumnsShown = !(Viewkit.Bl.cache && Viewkit.Bl.cache.isSpecialGroup(group.person_group_id))
            _groupColumnShown = _userColumnsShown && !group.groupColumnHidden
        } else {
            _userColumnsShown = true
            _groupColumnShown = true
        }
        var sortColumn = table.columns[table.sortIndicatorColumn]
        if (!sortColumn || !sortColumn.visible)
            table.sortIndicatorColumn = defaultSortColumn
        _resort()
    }

    function selectPerson(person) {
        if (!person) {
            table.deselectAll()
            return
        }
        var shown = table.model || []
        for (var i = 0; i < shown.length; ++i) {
            var p = shown[i].rawData.person
            if (p && p.person_id === person.person_id) {
                table.selectOnlyRow(i)
                return
            }
        }
        table.deselectAll()
    }
    function deselectAll() { table.deselectAll() }
    function selectOnly(row) { table.selectOnlyRow(row) }

    // Export

    function collectCsvData() {
        return UsersExport.collectCsvData(table.model, table.getSelectedRows(), exportSelected)
    }
    function collectPdfData() {
        return UsersExport.collectPdfData(table.model, table.getSelectedRows(), exportSelected)
    }

    function exportDataToCsv(onStartExport, onEmptyData, onSuccess, onError) {
        _askForFile("csv", qsTr("CSV-файл (*.csv)"),
                    {"start": onStartExport, "empty": onEmptyData, "success": onSuccess, "error": onError})
    }
    function exportDataToPdf(onStartExport, onEmptyData, onSuccess, onError) {
        _askForFile("pdf", qsTr("PDF-файл (*.pdf)"),
                    {"start": onStartExport, "empty": onEmptyData, "success": onSuccess, "error": onError})
    }

    function _call(callback, text) {
        if (typeof callback === "function")
            callback(text)
    }

    function _askForFile(kind, filter, callbacks) {
        if (_exportDialog)
            _exportDialog.destroy()
        var dialog = Controls.Utils.createObject(Qt.resolvedUrl("../FileDialog.qml"), tab, {
            "title": qsTr("Укажите файл для выгрузки"), "selectExisting": false, "nameFilters": [filter] })
        _exportDialog = dialog
        dialog.accepted.connect(function () {
            var path = UsersExport.withSuffix(Diskkit.getPathByUrl(dialog.fileUrl), "." + kind)
            _closeDialog(dialog)
            if (kind === "csv")
                _exportCsvTo(path, callbacks)
            else
                _exportPdfTo(path, callbacks)
        })
        dialog.rejected.connect(function () { _closeDialog(dialog) })
        dialog.open()
    }

    function _closeDialog(dialog) {
        if (_exportDialog === dialog)
            _exportDialog = null
        dialog.destroy()
    }

    function _exportCsvTo(path, callbacks) {
        var text = collectCsvData()
        if (text === null) {
            _call(callbacks.empty, _emptyDataText)
            return
        }
        if (Diskkit.createTextFile(path, "windows-1251", text))
            _call(callbacks.success, _successText)
        else
            _call(callbacks.error, _errorText)
    }

    function _exportPdfTo(path, callbacks) {
        var html = collectPdfData()
        if (html === null) {
            _call(callbacks.empty, _emptyDataText)
            return
        }
        _call(callbacks.start)
        Controls.Utils.delayCall(0, function () {
            // The person agreed to replace an old file: it goes first, so that
            // a file found afterwards is the one this save wrote.
            if (Diskkit.exists(path) && !Diskkit.removeFile(path)) {
                _call(callbacks.error, _errorText)
                return
            }
            pdfReport.html = html
            pdfReport.saveToPdf(Diskkit.getUrlByFilepath(path))
            if (Diskkit.exists(path))
                _call(callbacks.success, _successText)
            else
                _call(callbacks.error, _errorText)
        })
    }

    // Refresh: filter and sort the rows, then select again what was selected.

    function _rowOf(entry, cache, live) {
        var key = UsersData.entryKey(entry)
        var cached = cache[key]
        if (!cached || cached.person !== entry.person || cached.request !== entry.change_person_request)
            cached = {"person": entry.person, "request": entry.change_person_request,
                      "row": UsersData.makeRow(entry, _bl)}
        live[key] = cached
        return cached.row
    }

    function _sortRole() {
        var column = table.columns[table.sortIndicatorColumn]
        if (!column || !column.sortable)
            return ""
        return column.sortRole !== undefined && column.sortRole !== "" ? column.sortRole : column.textRole
    }

    function _sorted(rows) {
        var role = _sortRole()
        return role ? UsersData.sortRows(rows, role, table.sortIndicatorOrder === Qt.AscendingOrder) : rows
    }

    function _refresh() {
        if (_replacing || !_tableReady)
            return
        _copySelectionIfNoted()
        var cache = _rowCache
        var live = {}
        var rows = []
        for (var i = 0; i < _entries.length; ++i) {
            var row = _rowOf(_entries[i], cache, live)
            if (UsersData.matches(row, searchText, _filters))
                rows.push(row)
        }
        _rowCache = live
        _show(_sorted(rows))
    }

    function _resort() {
        if (_replacing || !_tableReady)
            return
        _copySelectionIfNoted()
        _show(_sorted(table.model || []))
    }

    function _show(rows) {
        table.model = rows
        _fitColumns()
        var indexes = UsersData.selectedIndexes(rows, selectedRows)
        table._selectOnlyRows(indexes)
        // Announced after every refresh: the entries' data may have changed.
        selectedRows = indexes.map(function (i) { return rows[i].rawData })
        _selectionNoted = true
    }

    // Text columns grow to their title and their longest texts while the
    // table has room to spare, so that nothing is cut with space left on
    // the right. A column the person has resized keeps its width.
    property var _fittedWidths: ({})
    function _fitColumns() {
        if (!_tableReady)
            return
        var rows = table.model || []
        var columns = table.columns
        var free = table.width - 1
        for (var i = 0; i < columns.length; ++i)
            if (columns[i].visible)
                free -= columns[i].width
        for (var position = 0; position < table.columnsOrder.length && free > 0; ++position) {
            var index = table.columnsOrder[position]
            var column = columns[index]
            if (!column.visible || !column.textRole || column.defaultWidth === undefined
                    || (column.width !== column.defaultWidth && column.width !== _fittedWidths[index]))
                continue
            var need = UsersData.neededWidth(column, rows, function (text) {
                textMeasure.text = text
                return textMeasure.implicitWidth
            })
            if (need <= column.width)
                continue
            var grown = Math.min(need, column.width + free)
            free -= grown - column.width
            column.width = grown
            _fittedWidths[index] = grown
        }
    }
    // Measures as the cells and titles draw (native rendering, the same font).
    Text {
        id: textMeasure
        visible: false
        renderType: Text.NativeRendering
    }

    function _copySelectionIfNoted() {
        if (!_selectionNoted)
            return
        _selectionNoted = false
        var shown = table.model || []
        _setSelectedRows(table.getSelectedRows().map(function (i) { return shown[i].rawData }))
    }

    // Assigned only when the entries differ: a tick without a change of the
    // selection announces nothing.
    function _setSelectedRows(entries) {
        var same = entries.length === selectedRows.length
                && entries.every(function (entry, i) { return entry === selectedRows[i] })
        if (!same)
            selectedRows = entries
    }

    onSearchTextChanged: _refresh()

    function _registerRoleIcons() {
        var icons = [[Viewkit.Bl.userRoles.user, "img/table_user.png"],
                     [Viewkit.Bl.userRoles.observer, "img/table_observer.png"],
                     [Viewkit.Bl.userRoles.admin, "img/table_admin.png"],
                     [Viewkit.Bl.userRoles.informationSystem, "img/table_user.png"],
                     [Viewkit.Bl.userRoles.generalAdmin, "img/table_general_admin.png"],
                     [Viewkit.Bl.userRoles.operator, "img/table_operator.png"]]
        icons.forEach(function (icon) { Viewkit.Bl.userRoles.addRoleInfo(icon[0], "userTabIcon", icon[1]) })
    }
    Component.onDestruction: {
        var order = table.columnsOrder.filter(function (c) { return c < table.countMainColumns })
        stored.column_order = JSON.stringify({"order": order})
    }

    Settings {
        id: stored
        category: "users_table"
        property alias role_img_column_width: roleColumn.width
        property alias user_name_column_width: nameColumn.width
        property alias group_column_width: groupColumn.width
        property alias login_column_width: loginColumn.width
        property alias created_at_column_width: createdColumn.width
        property alias cert_request_clumn_width: certRequestColumn.width
        property alias cert_expired_at_column_width: certNotAfterColumn.width
        property alias status_column: stateColumn.width
        property string column_order
    }

    // Copies the table's selection into selectedRows at most every 500 ms,
    // so that selecting many rows at once rebuilds the list once.
    Timer {
        interval: 500
        repeat: true
        running: true
        onTriggered: tab._copySelectionIfNoted()
    }

    Report.HtmlReport {
        id: pdfReport
        paperOrientation: Report.HtmlReport.Landscape
        pageNoVisible: true
    }

    Controls.CacheTableView {
        id: table
        objectName: "usersTable"
        anchors.fill: parent
        sortIndicatorColumn: tab.defaultSortColumn

        rowDelegate: Component {
            Controls.CacheTableViewRow {
                readonly property bool expired: !!entry && entry.certExpired
                readonly property bool expiring: !!entry && entry.certExpiring
                color: expired ? (selected ? "#ffc3c3" : "#ffd8d8")
                               : expiring ? (selected ? "#ffd685" : "#ffde9b") : (selected ? "#fff2d8" : "white")
            }
        }

        onSelectionChanged: {
            tab._selectionVersion++
            tab._selectedCount = table.selectedRowsCount()
            tab._selectionNoted = true
        }
        onDoubleClicked: {
            var selected = table.getSelectedRows()
            tab.doubleClicked(selected.length === 1 ? table.model[selected[0]].rawData : undefined)
        }
        onWidthChanged: Qt.callLater(tab._fitColumns)
        onSortIndicatorColumnChanged: tab._resort()
        onSortIndicatorOrderChanged: tab._resort()
        // After the table's own completion, which takes the declared
        // columns: the role icons, a stored order that names each column
        // once, then the rows of the data given so far.
        Component.onCompleted: {
            tab._registerRoleIcons()
            var order = UsersExport.parseColumnOrder(stored.column_order, table.countMainColumns)
            if (order !== null && table.countMainColumns === table.columns.length)
                table.columnsOrder = order
            tab._tableReady = true
            tab._refresh()
        }

        Controls.CacheTableViewColumn {
            width: 40
            resizable: false
            headerDelegate: Component {
                Table.CacheTableViewHeaderItem {
                    Controls.CheckBox {
                        objectName: "headerCheck"
                        anchors.centerIn: parent
                        focusPolicy: Qt.NoFocus
                        checkable: false
                        checkState: tab._headerState
                        onClicked: {
                            if (checkState === Qt.Checked)
                                table.deselectAll()
                            else
                                table.selectAll()
                        }
                    }
                }
            }
            itemDelegate: Component {
                Item {
                    property var column
                    property var entry
                    property int rowIndex: -1
                    property Item table

                    height: table ? table.rowHeight : 40

                    Controls.CheckBox {
                        objectName: "rowCheck"
                        anchors.centerIn: parent
                        focusPolicy: Qt.NoFocus
                        checkable: false
                        checkState: (tab._selectionVersion, parent.table && parent.table.isRowSelected(parent.rowIndex))
                                    ? Qt.Checked : Qt.Unchecked
                        onClicked: {
                            parent.table.flickableItem.forceActiveFocus()
                            parent.table.toggleSelectRow(parent.rowIndex)
                        }
                    }
                }
            }
        }
        Controls.CacheTableViewColumn {
            id: roleColumn
            width: 35
            resizable: false
            headerDelegate: Component {
                Table.CacheTableViewHeaderItem {
                    Image {
                        anchors.centerIn: parent
                        source: "img/user_column.png"
                    }
                }
            }
            itemDelegate: Component {
                Item {
                    property var column
                    property var entry
                    property int rowIndex: -1
                    property Item table

                    height: table ? table.rowHeight : 40

                    Image {
                        objectName: "roleIcon"
                        anchors.centerIn: parent
                        source: parent.entry ? Viewkit.Bl.userRoles.rolesInfo.roleText("userTabIcon", parent.entry.userRole)
                                               || "" : ""
                    }
                }
            }
        }
        Controls.CacheTableViewColumn {
            id: nameColumn
            title: qsTr("Имя пользователя")
            readonly property real defaultWidth: 300
            width: defaultWidth
            textRole: "fio"
            sortable: true
            movable: true
        }
        Controls.CacheTableViewColumn {
            id: loginColumn
            title: qsTr("Учетная запись")
            readonly property real defaultWidth: 150
            width: defaultWidth
            textRole: "login"
            sortable: true
            movable: true
        }
        Controls.CacheTableViewColumn {
            id: groupColumn
            title: qsTr("Подразделение")
            readonly property real defaultWidth: 200
            width: defaultWidth
            textRole: "group"
            sortable: true
            movable: true
            visible: tab._groupColumnShown
        }
        Controls.CacheTableViewColumn {
            id: createdColumn
            readonly property string sortRole: "createdAtUtc"
            title: qsTr("Время создания")
            readonly property real defaultWidth: 100
            width: defaultWidth
            textRole: "createdAt"
            sortable: true
            movable: true
        }
        Controls.CacheTableViewColumn {
            id: certRequestColumn
            title: qsTr("Статус запроса на сертификат")
            readonly property real defaultWidth: 150
            width: defaultWidth
            textRole: "certRequestStateName"
            sortable: true
            movable: true
            visible: tab._certificateIssue && tab._userColumnsShown
            itemDelegate: statusCell
        }
        Controls.CacheTableViewColumn {
            id: certNotAfterColumn
            readonly property string sortRole: "certNotAfterUtc"
            title: qsTr("Сертификат действителен до")
            readonly property real defaultWidth: 100
            width: defaultWidth
            textRole: "certNotAfter"
            sortable: true
            movable: true
            visible: tab._userColumnsShown
        }
        Controls.CacheTableViewColumn {
            id: stateColumn
            title: qsTr("Статус УЗ")
            readonly property real defaultWidth: 100
            width: defaultWidth
            textRole: "stateName"
            sortable: true
            movable: true
            itemDelegate: statusCell
        }
    }

    // Status texts: black, 10 pixels from both sides.
    Component {
        id: statusCell
        Table.CacheTableViewItem {
            label.color: "black"
            label.anchors.leftMargin: 10
            label.anchors.rightMargin: 10
        }
    }
}
