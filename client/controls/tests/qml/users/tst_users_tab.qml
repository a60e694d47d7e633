import QtQuick 2.15
import QtTest 1.2
import Qt.labs.settings 1.0
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls
import Tarvik.Nuvex.Orvo.Viewkit 1.0 as Viewkit
import Tarvik.Nuvex.Orvo.Diskkit 1.0 as Disk

Item {
    id: root
    width: 1300
    height: 600

    Viewkit.BlCache { id: blCache }
    Disk.TemporaryDir { id: folder }

    Component {
        id: usersTab
        Controls.UsersTab {
            width: 1280
            height: 500
        }
    }
    Component {
        id: settingsOf
        Settings { category: "users_table" }
    }
    SignalSpy {
        id: selectedRowsSpy
        signalName: "selectedRowsChanged"
    }
    SignalSpy {
        id: doubleClickSpy
        signalName: "doubleClicked"
    }

    // 10:00 UTC on 1 January 2025 and noon UTC on the last day of 2026.
    readonly property int createdAt: 1735725600
    readonly property int notAfter: 1798718400

    function person(id, login, last, first, extra) {
        var p = {"person_id": id, "role": "USER", "login": login, "last_name": last, "first_name": first,
                 "person_group_id": 10, "created_at": createdAt + id, "blocked": false,
                 "certificate_request_status": "created",
                 "certificate": {"not_after": notAfter, "expiring": false, "expired": false},
                 "pkcs10_data": {"snils": "112-233-445 95", "innfl": "50010073225" + id}}
        for (var k in extra)
            p[k] = extra[k]
        return p
    }
    function persons() {
        return [person(1, "ivan.ivanov", "Иванов", "Иван", {"middle_name": "Иванович"}),
                person(2, "Petr.Petrov", "Петров", "Пётр", {"blocked": true, "certificate": {"not_after": notAfter,
                                                                                         "expired": true}}),
                person(3, "a.sidorova", "Сидорова", "Анна", {"person_group_id": 11, "role": "ADMIN",
                                                             "certificate": {"not_after": notAfter, "expiring": true}}),
                person(4, "o.orlov", "Орлов", "Олег", {"certificate": undefined, "certificate_request_status": "no_data"})]
    }
    function creation(state) {
        return {"change_person_request_id": 50, "type": "CREATE", "state": state || "NEW", "person_group_id": 11,
                "change_request": {"login": "new.user", "last_name": "Новикова", "first_name": "Ольга"}}
    }
    function transfer() {
        return {"change_person_request_id": 51, "type": "TRANSFER", "state": "NEW", "person_group_id": 10,
                "change_request": {"person_id": 1}}
    }

    TestCase {
        name: "UsersTab"
        when: windowShown

        property var callbacks: []

        function initTestCase() {
            blCache.updatePersonGroups([{"person_group_id": 10, "name": "Отдел продаж"},
                                        {"person_group_id": 11, "name": "Бухгалтерия"},
                                        {"person_group_id": 12, "name": "admin"}], true)
            Viewkit.Bl.cache = blCache
        }

        function init() {
            // Tabs of the last test store their columns as they go.
            wait(0)
            Services.monitX = {"certificate_issue_enabled": true}
            var s = createTemporaryObject(settingsOf, root)
            s.setValue("column_order", "")
            callbacks = []
        }

        function make(personList, requests) {
            var tab = createTemporaryObject(usersTab, root)
            tab.assignData(personList === undefined ? persons() : personList,
                           requests === undefined ? [creation(), transfer()] : requests)
            waitForRendering(tab)
            selectedRowsSpy.target = tab
            selectedRowsSpy.clear()
            return tab
        }

        function named(item, name) {
            if (item.objectName === name)
                return item
            for (var i = 0; i < item.children.length; ++i) {
                var found = named(item.children[i], name)
                if (found)
                    return found
            }
            return null
        }
        function tableOf(tab) { return named(tab, "usersTable") }
        function rowOf(tab, login) {
            for (var i = 0; i < tab.tableModel.length; ++i)
                if (tab.tableModel[i].login === login)
                    return i
            return -1
        }
        function rowItem(tab, row) {
            var loader = tableOf(tab).view.itemAtIndex(row)
            return loader ? loader.item : null
        }
        function rowCheck(tab, row) { return named(rowItem(tab, row), "rowCheck") }
        function headerCheck(tab) { return named(tableOf(tab).headerItem, "headerCheck") }
        function headerCell(tab, column) {
            var cells = tableOf(tab).headerItem.cells.children
            for (var i = 0; i < cells.length; ++i)
                if (cells[i].item && cells[i].item.columnIndex === column)
                    return cells[i].item
            return null
        }
        function logins(tab) { return tab.tableModel.map(function (r) { return r.login }) }
        function recorder(kind) {
            return function (text) { callbacks.push(text === undefined ? kind : kind + ": " + text) }
        }

        function test_rows_data() {
            return [
                {"tag": "a transfer request", "login": "ivan.ivanov", "state": "К переносу", "group": "Отдел продаж",
                 "fio": "Иванов Иван Иванович", "certRequest": "Создан", "created": true},
                {"tag": "blocked", "login": "Petr.Petrov", "state": "Заблокирована", "group": "Отдел продаж",
                 "fio": "Петров Пётр", "certRequest": "Создан", "created": true},
                {"tag": "active", "login": "a.sidorova", "state": "Активна", "group": "Бухгалтерия",
                 "fio": "Сидорова Анна", "certRequest": "Создан", "created": true},
                {"tag": "a creation request", "login": "new.user", "state": "Новая", "group": "Бухгалтерия",
                 "fio": "Новикова Ольга", "certRequest": "", "created": false},
            ]
        }
        function test_rows(data) {
            var tab = make()
            compare(tab.shownQty, 5)
            var row = tab.tableModel[rowOf(tab, data.login)]
            compare(row.stateName, data.state)
            compare(row.group, data.group)
            compare(row.fio, data.fio)
            compare(row.certRequestStateName, data.certRequest)
            compare(row.createdAt !== "", data.created)
            if (data.created)
                verify(row.createdAt.indexOf("01.01.2025") === 0, row.createdAt)
            // The creation request is a row of its own, after the persons.
            compare(rowOf(tab, "new.user") >= 0, true)
            compare(tab.hasChangePersonRequest(50), 4)
            compare(tab.hasPerson(3), 2)
            compare(tab.hasPerson(undefined), -1)
        }

        function test_rejection_and_removal_of_requests() {
            var tab = make()
            tab.parseChanges({"change_person_requests": {"forUpdate": [creation("REJECTED")]}})
            compare(tab.tableModel[rowOf(tab, "new.user")].stateName, "Не активна")
            compare(tab.tableModel[rowOf(tab, "new.user")].createdAt, "")
            tab.deleteRequests([51])
            compare(tab.shownQty, 5)
            compare(tab.tableModel[rowOf(tab, "ivan.ivanov")].stateName, "Активна")
            tab.parseRequests([{"change_person_request_id": 52, "type": "REMOVE", "state": "NEW",
                                "change_request": {"person_id": 2}}])
            compare(tab.tableModel[rowOf(tab, "Petr.Petrov")].stateName, "К удалению")
            tab.parseChanges({"change_person_requests": {"forDelete": [52, 50]}, "persons": {"forDelete": [4]}})
            compare(tab.tableModel[rowOf(tab, "Petr.Petrov")].stateName, "Заблокирована")
            compare(logins(tab).sort(), ["Petr.Petrov", "a.sidorova", "ivan.ivanov"])
        }

        function test_search_and_filters_data() {
            return [
                {"tag": "part of a login in other case", "search": "PETR", "filters": {}, "shown": ["Petr.Petrov"]},
                {"tag": "a name", "search": "иванов", "filters": {}, "shown": ["ivan.ivanov"]},
                {"tag": "a group", "search": "бухгалт", "filters": {}, "shown": ["a.sidorova", "new.user"]},
                {"tag": "nobody", "search": "nobody", "filters": {}, "shown": []},
                {"tag": "account state", "search": "", "filters": {"status": "Новая"}, "shown": ["new.user"]},
                {"tag": "state and text", "search": "o", "filters": {"status": "Активна"}, "shown": ["a.sidorova", "o.orlov"]},
                {"tag": "certificate request", "search": "", "filters": {"certRequestStatus": "Нет данных"},
                 "shown": ["o.orlov"]},
            ]
        }
        function test_search_and_filters(data) {
            var tab = make()
            tab.setFilters(data.filters)
            tab.searchText = data.search
            compare(logins(tab).sort(), data.shown)
            compare(tab.shownQty, data.shown.length)
            tab.searchText = ""
            tab.setFilters({})
            compare(tab.shownQty, 5)
        }

        function test_sorting_by_the_headers() {
            var tab = make()
            var table = tableOf(tab)
            compare(table.sortIndicatorColumn, 2)
            compare(tab.tableModel.map(function (r) { return r.fio }),
                    ["Иванов Иван Иванович", "Новикова Ольга", "Орлов Олег", "Петров Пётр", "Сидорова Анна"])
            mouseClick(headerCell(tab, 3), 20, 10)
            compare(table.sortIndicatorColumn, 3)
            compare(logins(tab), ["a.sidorova", "ivan.ivanov", "new.user", "o.orlov", "Petr.Petrov"])
            mouseClick(headerCell(tab, 3), 20, 10)
            compare(table.sortIndicatorOrder, Qt.DescendingOrder)
            compare(logins(tab), ["Petr.Petrov", "o.orlov", "new.user", "ivan.ivanov", "a.sidorova"])
            // By the creation time itself; the request without one comes last
            // in descending order and first in ascending.
            mouseClick(headerCell(tab, 5), 20, 10)
            compare(logins(tab), ["o.orlov", "a.sidorova", "Petr.Petrov", "ivan.ivanov", "new.user"])
            mouseClick(headerCell(tab, 5), 20, 10)
            compare(logins(tab), ["new.user", "ivan.ivanov", "Petr.Petrov", "a.sidorova", "o.orlov"])
            // The check box and icon columns do not sort.
            mouseClick(headerCell(tab, 1), 10, 10)
            compare(table.sortIndicatorColumn, 5)
        }

        function test_selection_is_kept_by_identity() {
            var tab = make()
            mouseClick(rowItem(tab, rowOf(tab, "a.sidorova")), 200, 10)
            compare(tab.selectedRows.length, 0)
            tryVerify(function () { return tab.selectedRows.length === 1 }, 1000)
            compare(tab.selectedRows[0].person.login, "a.sidorova")
            // Changed, sorted and filtered, the person stays selected.
            tab.parsePersons([person(3, "a.sidorova", "Аксёнова", "Анна", {"person_group_id": 11})])
            compare(rowOf(tab, "a.sidorova"), 0)
            verify(tableOf(tab).isRowSelected(0))
            compare(tab.selectedRows[0].person.last_name, "Аксёнова")
            mouseClick(headerCell(tab, 2), 20, 10)
            verify(tableOf(tab).isRowSelected(rowOf(tab, "a.sidorova")))
            compare(tableOf(tab).selectedRowsCount(), 1)
            tab.searchText = "sidorova"
            verify(tableOf(tab).isRowSelected(0))
            // Hidden by the search, it is no longer selected.
            tab.searchText = "ivan"
            compare(tab.selectedRows, [])
            tab.searchText = ""
            compare(tableOf(tab).selectedRowsCount(), 0)
        }

        function test_a_selection_made_before_the_tick_survives_a_refresh() {
            var tab = make()
            mouseClick(rowItem(tab, rowOf(tab, "o.orlov")), 200, 10)
            tab.parsePersons([person(2, "Petr.Petrov", "Петров", "Пётр", {"blocked": false})])
            verify(tableOf(tab).isRowSelected(rowOf(tab, "o.orlov")))
            compare(tab.selectedRows.map(function (e) { return e.person.login }), ["o.orlov"])
        }

        function test_selecting_all_of_a_long_list_rebuilds_the_list_once() {
            var many = []
            for (var i = 0; i < 300; ++i)
                many.push(person(100 + i, "user" + i, "Фамилия" + i, "Имя", {}))
            var tab = make(many, [])
            mouseClick(headerCheck(tab))
            compare(tableOf(tab).selectedRowsCount(), 300)
            tryVerify(function () { return tab.selectedRows.length === 300 }, 1000)
            wait(600)
            compare(selectedRowsSpy.count, 1)
        }

        function test_check_boxes() {
            var tab = make()
            var box = headerCheck(tab)
            compare(box.checkState, Qt.Unchecked)
            mouseClick(box)
            compare(box.checkState, Qt.Checked)
            compare(tableOf(tab).selectedRowsCount(), 5)
            compare(rowCheck(tab, 1).checkState, Qt.Checked)
            // A row's box takes out that row only.
            mouseClick(rowCheck(tab, 1))
            compare(tableOf(tab).getSelectedRows(), [0, 2, 3, 4])
            compare(rowCheck(tab, 1).checkState, Qt.Unchecked)
            compare(box.checkState, Qt.PartiallyChecked)
            mouseClick(box)
            compare(box.checkState, Qt.Checked)
            mouseClick(box)
            compare(box.checkState, Qt.Unchecked)
            compare(tableOf(tab).selectedRowsCount(), 0)
            // A row's box adds that row to the others; a click on the row
            // itself selects it alone.
            mouseClick(rowCheck(tab, 0))
            mouseClick(rowCheck(tab, 3))
            compare(tableOf(tab).getSelectedRows(), [0, 3])
            compare(box.checkState, Qt.PartiallyChecked)
            mouseClick(rowItem(tab, 2), 200, 10)
            compare(tableOf(tab).getSelectedRows(), [2])
            compare(rowCheck(tab, 0).checkState, Qt.Unchecked)
            // New data clear the selection and the header box.
            tab.assignData([], [])
            compare(box.checkState, Qt.Unchecked)
            compare(tab.selectedRows, [])
            compare(tableOf(tab).currentRow, -1)
        }

        function test_row_colours_data() {
            return [
                {"tag": "expired", "login": "Petr.Petrov", "plain": "#ffd8d8", "selected": "#ffc3c3"},
                {"tag": "expiring", "login": "a.sidorova", "plain": "#ffde9b", "selected": "#ffd685"},
                {"tag": "valid", "login": "ivan.ivanov", "plain": "#ffffff", "selected": "#fff2d8"},
                {"tag": "no certificate", "login": "o.orlov", "plain": "#ffffff", "selected": "#fff2d8"},
            ]
        }
        function test_row_colours(data) {
            var tab = make()
            var row = rowOf(tab, data.login)
            compare(String(rowItem(tab, row).color), data.plain)
            tab.selectOnly(row)
            compare(String(rowItem(tab, row).color), data.selected)
        }

        function test_role_icons() {
            var tab = make()
            compare(Viewkit.Bl.userRoles.rolesInfo.roleText("userTabIcon", "ADMIN"), "img/table_admin.png")
            compare(Viewkit.Bl.userRoles.rolesInfo.roleText("userTabIcon", "INFORMATION_SYSTEM"), "img/table_user.png")
            var icon = named(rowItem(tab, rowOf(tab, "a.sidorova")), "roleIcon")
            verify(String(icon.source).endsWith("UsersTab/img/table_admin.png"), icon.source)
            compare(icon.status, Image.Ready)
            compare(named(rowItem(tab, rowOf(tab, "new.user")), "roleIcon").status, Image.Ready)
        }

        function test_columns_by_group_data() {
            return [
                {"tag": "no group", "group": null, "issue": true, "shown": [true, true, true]},
                {"tag": "a department", "group": {"person_group_id": 10}, "issue": true, "shown": [true, true, true]},
                {"tag": "group column hidden", "group": {"person_group_id": 10, "groupColumnHidden": true},
                 "issue": true, "shown": [false, true, true]},
                {"tag": "special group", "group": {"person_group_id": 12}, "issue": true, "shown": [false, false, false]},
                {"tag": "no certificate issue", "group": {"person_group_id": 10}, "issue": false,
                 "shown": [true, false, true]},
            ]
        }
        function test_columns_by_group(data) {
            Services.monitX = {"certificate_issue_enabled": data.issue}
            var tab = make()
            var table = tableOf(tab)
            tab.setColumns(data.group)
            compare([table.columns[4].visible, table.columns[6].visible, table.columns[7].visible], data.shown)
        }

        function test_hiding_the_sort_column_sorts_by_the_default() {
            var tab = make()
            var table = tableOf(tab)
            mouseClick(headerCell(tab, 7), 20, 10)
            compare(table.sortIndicatorColumn, 7)
            tab.updateData({"group": {"person_group_id": 12}})
            compare(table.sortIndicatorColumn, 2)
            compare(tab.tableModel[0].fio, "Иванов Иван Иванович")
        }

        function test_load_data() {
            var tab = make([], [])
            var asked = []
            tab.loadData = function (filter) {
                asked.push(filter.group.person_group_id)
                return {"persons": persons(), "change_person_requests": [creation()]}
            }
            tab.updateData({"group": {"person_group_id": 10, "groupColumnHidden": true}})
            compare(asked, [10])
            compare(tab.shownQty, 5)
            compare(tableOf(tab).columns[4].visible, false)
            // A failing loader is logged and leaves the rows as they are.
            tab.loadData = function () { throw new Error("нет связи") }
            tab.updateData({})
            compare(tab.shownQty, 5)
        }

        function test_select_person_and_double_click() {
            var tab = make()
            doubleClickSpy.target = tab
            doubleClickSpy.clear()
            tab.selectPerson({"person_id": 3})
            compare(tableOf(tab).getSelectedRows(), [rowOf(tab, "a.sidorova")])
            tab.selectPerson(null)
            compare(tableOf(tab).selectedRowsCount(), 0)
            var row = rowOf(tab, "o.orlov")
            mouseDoubleClickSequence(rowItem(tab, row), 200, 10)
            compare(doubleClickSpy.count, 1)
            compare(doubleClickSpy.signalArguments[0][0].person.login, "o.orlov")
            compare(tab.getRawData(row).person.login, "o.orlov")
            // With a second row, no single entry.
            mouseDoubleClickSequence(rowItem(tab, 0), 200, 10, Qt.LeftButton, Qt.ControlModifier)
            compare(tableOf(tab).selectedRowsCount(), 2)
            compare(doubleClickSpy.count, 2)
            compare(doubleClickSpy.signalArguments[1][0], undefined)
        }

        function truncatedTexts(item, found) {
            if (!item.visible)
                return found
            if ((item.objectName === "cellText" || item.objectName === "title") && item.truncated)
                found.push(item.text)
            for (var i = 0; i < item.children.length; ++i)
                truncatedTexts(item.children[i], found)
            return found
        }
        function widths(tab) { return tableOf(tab).columns.map(function (c) { return c.width }) }
        readonly property var defaultWidths: [40, 35, 300, 150, 200, 100, 150, 100, 100]

        // With room to spare on the right no title or text is cut; without
        // it the columns keep their widths; a column the person resized
        // keeps its width.
        function test_columns_fit_their_content_data() {
            return [
                {"tag": "room to spare", "width": 2200, "cut": false},
                {"tag": "no room", "width": 1000, "cut": true},
            ]
        }
        function test_columns_fit_their_content(data) {
            var s = createTemporaryObject(settingsOf, root)
            var keys = ["role_img_column_width", "user_name_column_width", "login_column_width",
                        "group_column_width", "created_at_column_width", "cert_request_clumn_width",
                        "cert_expired_at_column_width", "status_column"]
            var stored = [35, 300, 150, 200, 100, 150, 100, 100]
            keys.forEach(function (key, i) { s.setValue(key, stored[i]) })
            var tab = createTemporaryObject(usersTab, root, {"width": data.width})
            tab.assignData(persons(), [creation(), transfer()])
            waitForRendering(tab)
            var table = tableOf(tab)
            if (data.cut) {
                compare(widths(tab), defaultWidths)
                verify(truncatedTexts(tab, []).length > 0)
                return
            }
            tryVerify(function () { return table.columns[7].width > 100 }, 5000, "the certificate date column has not grown")
            compare(truncatedTexts(tab, []), [])
            var used = widths(tab).reduce(function (a, b) { return a + b }, 0)
            verify(used <= table.width, used + " > " + table.width)
            verify(table.columns[5].width > 100)

            table.columns[5].width = 90
            tab.width = data.width + 100
            wait(0)
            compare(table.columns[5].width, 90)
            table.columns[5].width = 100
        }

        function test_column_widths_and_order_are_stored() {
            var tab = make()
            var table = tableOf(tab)
            table.moveColumnsPosition(3, 2)
            table.columns[3].width = 180
            table.columns[8].width = 120
            var order = table.columnsOrder.slice()
            compare(order, [0, 1, 3, 2, 4, 5, 6, 7, 8])
            tab.destroy()
            wait(0)
            var stored = createTemporaryObject(settingsOf, root)
            compare(JSON.parse(stored.value("column_order")).order, order)
            compare(Number(stored.value("login_column_width")), 180)
            compare(Number(stored.value("status_column")), 120)
            var again = make()
            compare(tableOf(again).columnsOrder, order)
            compare(tableOf(again).columns[3].width, 180)
            compare(tableOf(again).columns[8].width, 120)
            stored.setValue("login_column_width", 150)
            stored.setValue("status_column", 100)
        }

        function test_stored_order_data() {
            return [
                {"tag": "valid", "stored": '{"order":[0,1,8,2,3,4,5,6,7]}', "applied": true},
                {"tag": "index outside", "stored": '{"order":[0,1,2,3,4,5,6,7,9]}', "applied": false},
                {"tag": "repeated index", "stored": '{"order":[0,1,2,3,4,5,6,8,8]}', "applied": false},
                {"tag": "too short", "stored": '{"order":[1,0]}', "applied": false},
                {"tag": "not JSON", "stored": 'order', "applied": false},
            ]
        }
        function test_stored_order(data) {
            createTemporaryObject(settingsOf, root).setValue("column_order", data.stored)
            var tab = make()
            compare(tableOf(tab).columnsOrder,
                    data.applied ? JSON.parse(data.stored).order : [0, 1, 2, 3, 4, 5, 6, 7, 8])
        }

        function exportTo(tab, kind, name) {
            if (kind === "csv")
                tab.exportDataToCsv(recorder("start"), recorder("empty"), recorder("success"), recorder("error"))
            else
                tab.exportDataToPdf(recorder("start"), recorder("empty"), recorder("success"), recorder("error"))
            var dialog = tab._exportDialog
            verify(dialog !== null)
            compare(dialog.title, "Укажите файл для выгрузки")
            compare(dialog.nameFilters, [kind === "csv" ? "CSV-файл (*.csv)" : "PDF-файл (*.pdf)"])
            tryCompare(dialog, "visible", true)
            if (name === null) {
                dialog.reject()
                return ""
            }
            dialog.clearSelection()
            verify(dialog.addSelection(Diskkit.getUrlByFilepath(folder.path + "/" + name)))
            dialog.accept()
            return folder.path + "/" + (name.endsWith("." + kind) ? name : name + "." + kind)
        }

        function test_csv_export_of_the_selected_rows() {
            var tab = make()
            tab.exportSelected = true
            mouseClick(rowCheck(tab, rowOf(tab, "o.orlov")))
            mouseClick(rowCheck(tab, rowOf(tab, "ivan.ivanov")))
            var path = exportTo(tab, "csv", "выбранные")
            compare(callbacks, ["success: Данные успешно выгружены"])
            var rows = exportReaders.csvRows(path)
            compare(rows.length, 3, JSON.stringify(rows))
            compare(rows[0], ["Фамилия", "Имя", "Отчество", "Группа", "СНИЛС", "ИННФЛ", "Дата создания учетной записи",
                              "Статус Запроса на сертификат", "Статус УЗ пользователя", "Сертификат действителен до", ""])
            compare(rows[1].slice(0, 6), ["Иванов", "Иван", "Иванович", "Отдел продаж", "112-233-445 95", "500100732251"])
            compare(rows[1].slice(7), ["Создан", "К переносу", "31.12.2026", ""])
            compare(rows[2].slice(0, 3), ["Орлов", "Олег", ""])
            // A person without a certificate: the line ends with the text
            // and the separator.
            var text = Diskkit.readTextFile(path, "windows-1251")
            verify(text.split("\n")[2].endsWith("Нет данных;Активна;Нет сертификата;"), text)
            compare(Diskkit.readFile(path).byteLength, text.length)
        }

        function test_csv_export_of_all_rows_keeps_odd_values_in_their_columns() {
            var list = persons()
            list[0].last_name = "Иванов; \"старший\"\nи сын"
            var tab = make(list, [])
            tab.exportSelected = true
            var path = exportTo(tab, "csv", "все.csv")
            compare(callbacks, ["success: Данные успешно выгружены"])
            var rows = exportReaders.csvRows(path)
            compare(rows.length, 5, JSON.stringify(rows))
            compare(rows[1][0], "Иванов; \"старший\"\nи сын")
            compare(rows[1].length, 11)
            compare(rows[1][9], "31.12.2026")
        }

        function test_pdf_export() {
            var list = persons()
            list[1].last_name = "<b>Петров</b>"
            var tab = make(list, [creation()])
            var path = exportTo(tab, "pdf", "список")
            compare(callbacks, ["start"])
            tryCompare(callbacks, "length", 2, 20000)
            compare(callbacks[1], "success: Данные успешно выгружены")
            var text = exportReaders.pdfText(path)
            verify(text.indexOf("Список учетных записей пользователей") >= 0, text)
            // The markup in a name is shown as it stands (the cell wraps it).
            verify(text.indexOf("<b>Петров</") >= 0, text)
            verify(text.indexOf("Новикова") >= 0, text)
            // Saved again over the old file.
            callbacks = []
            exportTo(tab, "pdf", "список.pdf")
            tryCompare(callbacks, "length", 2, 20000)
            compare(callbacks[1], "success: Данные успешно выгружены")
        }

        function test_failed_exports_data() {
            return [
                {"tag": "csv below a file", "kind": "csv", "name": "файл/список", "result": ["error"]},
                {"tag": "pdf below a file", "kind": "pdf", "name": "файл/список", "result": ["start", "error"]},
                {"tag": "pdf over a folder", "kind": "pdf", "name": "папка", "result": ["start", "error"]},
                {"tag": "csv of no rows", "kind": "csv", "name": "пусто", "empty": true, "result": ["empty"]},
                {"tag": "pdf of no rows", "kind": "pdf", "name": "пусто", "empty": true, "result": ["empty"]},
                {"tag": "dialog cancelled", "kind": "csv", "name": null, "result": []},
            ]
        }
        function test_failed_exports(data) {
            Diskkit.createTextFile(folder.path + "/файл", "UTF-8", "занято")
            Diskkit.createDir(folder.path + "/папка.pdf")
            var tab = data.empty ? make([], []) : make()
            exportTo(tab, data.kind, data.name)
            wait(50)
            var texts = {"error": "error: Ошибка записи в файл при выгрузке данных. Операция отменена.",
                         "empty": "empty: Данные для выгрузки отсутствуют", "start": "start"}
            compare(callbacks, data.result.map(function (k) { return texts[k] }))
            verify(!Diskkit.exists(folder.path + "/пусто.csv") && !Diskkit.exists(folder.path + "/пусто.pdf"))
            compare(tab._exportDialog, null)
        }
    }
}
