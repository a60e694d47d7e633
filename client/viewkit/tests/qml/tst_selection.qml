import QtQuick 2.15
import QtQuick.Layouts 1.15
import QtTest 1.2
import Tarvik.Nuvex.Orvo.Viewkit 1.0 as Viewkit
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls
import Tarvik.Nuvex.Orvo.Deskextras 1.0 as Deskextras
import Tarvik.Nuvex.Orvo.Diskkit 1.0

TestCase {
    id: testCase
    name: "Selection"
    when: windowShown
    width: 500
    height: 500

    Component {
        id: selectionComponent
        Viewkit.MultipleSelectionDialog {}
    }
    Component {
        id: groupsComponent
        Viewkit.PersonGroupSelectionWidget { width: 300 }
    }
    Component {
        id: attachmentComponent
        Viewkit.AttachmentFileDialog { visibleOnCreate: false }
    }
    Component {
        id: leafComponent
        Viewkit.JsonValue {}
    }
    SignalSpy { id: selectedSpy; signalName: "selected" }
    SignalSpy { id: valueSpy; signalName: "valueChanged" }

    function named(item, name) {
        if (!item)
            return null
        if (item.objectName === name)
            return item
        var kids = item.children
        for (var i = 0; kids && i < kids.length; ++i) {
            var found = named(kids[i], name)
            if (found)
                return found
        }
        return null
    }
    function open(properties) {
        var d = createTemporaryObject(selectionComponent, testCase, properties)
        waitForRendering(d.contentItem)
        return d
    }
    function rowOf(d, i) {
        var list = named(d.contentItem, "selectionList")
        list.forceLayout()
        return list.itemAtIndex(i)
    }
    function countText(d) {
        return named(d.contentItem, "selectionCount").text
    }
    function search(d, text) {
        named(d.contentItem, "searchField").text = text
    }
    function fruits() {
        return [{"code": 1, "text": "Яблоко"}, {"code": 2, "text": "Груша"}, {"code": 3, "text": "Слива"},
                {"code": 4, "text": "Яблоко зимнее"}]
    }

    // MultipleSelectionDialog

    function test_limit() {
        var d = open({"jsonModel": fruits(), "maxSelectedItemsAmount": 2})
        verify(!named(d.contentItem, "selectAll").visible)
        mouseClick(rowOf(d, 0))
        mouseClick(rowOf(d, 1))
        mouseClick(named(rowOf(d, 2), "itemCheckBox"))
        compare(d.getSelection(), [1, 2])
        verify(!named(rowOf(d, 2), "itemCheckBox").checked)
        compare(countText(d), "Выбрано 2 из 2")
        mouseClick(rowOf(d, 0))
        compare(d.getSelection(), [2])
        compare(countText(d), "Выбрано 1 из 2")
        // A new selection replaces the old one within the limit, whatever
        // the order of the entries.
        mouseClick(rowOf(d, 2))
        d.setSelection([1])
        compare(d.getSelection(), [1])
        d.setSelection([1, 3, 4])
        compare(d.getSelection(), [1, 3])
    }

    function test_searchAndSelectAll() {
        var d = open({"jsonModel": fruits()})
        var all = named(d.contentItem, "selectAll")
        compare(countText(d), "Выбрано 0 из 4")
        search(d, "ЯБЛОКО")
        compare(named(d.contentItem, "shownCount").text, "2/4")
        mouseClick(all)
        compare(all.checkState, Qt.Checked)
        compare(d.getSelection(), [1, 4])
        search(d, "")
        compare(all.checkState, Qt.PartiallyChecked)
        mouseClick(all)
        compare(all.checkState, Qt.Checked)
        compare(d.getSelection(), [1, 2, 3, 4])
        mouseClick(all)
        compare(all.checkState, Qt.Unchecked)
        compare(d.getSelection(), [])
        // Nothing shown: the box cannot be checked, hidden choices stay.
        d.setSelection([3])
        search(d, "нет такого")
        compare(named(d.contentItem, "selectionList").count, 0)
        compare(all.checkState, Qt.Unchecked)
        mouseClick(all)
        compare(all.checkState, Qt.Unchecked)
        compare(d.getSelection(), [3])
    }

    function test_selectionRules_data() {
        return [
            {tag: "codes compared strictly", model: [1, "1", 2], select: ["1"], codes: ["1"]},
            {tag: "plain values", model: ["а", "б"], select: ["б"], codes: ["б"]},
            {tag: "not an array", model: ["а"], select: "а", codes: []},
            {tag: "objects returned", model: [{"code": "x", "text": "Икс", "n": 1}], select: ["x"], returnObjects: true,
             codes: [{"code": "x", "text": "Икс", "n": 1}]}
        ]
    }
    function test_selectionRules(row) {
        var d = open({"jsonModel": row.model, "returnObjects": !!row.returnObjects})
        d.setSelection(row.select)
        compare(d.getSelection(), row.codes)
    }

    ListModel {
        id: listModel
        ListElement { code: "a"; text: "Первый"; note: "склад" }
        ListElement { code: "b"; text: "Второй"; note: "офис" }
    }

    function test_listModelAndOk() {
        var d = open({"model": listModel, "emitSelected": true, "searchableFields": ["note"], "showItemCheckBox": false})
        selectedSpy.target = d
        selectedSpy.clear()
        search(d, "ОФИС")
        compare(named(d.contentItem, "shownCount").text, "1/2")
        verify(!named(rowOf(d, 0), "itemCheckBox").visible)
        mouseClick(rowOf(d, 0))
        d.selectAll()
        mouseClick(named(d.contentItem, "okButton"))
        compare(selectedSpy.count, 1)
        compare(selectedSpy.signalArguments[0][0], ["a", "b"])
    }

    // PersonGroupSelectionWidget

    QtObject {
        id: fakeCache
        property var personGroups: [{"person_group_id": "g1", "name": "Бухгалтерия"},
                                    {"person_group_id": "g2", "name": "Склад"},
                                    {"person_group_id": "g3", "name": "Отдел кадров"}]
    }

    function test_groups() {
        Viewkit.Bl.cache = fakeCache
        var w = createTemporaryObject(groupsComponent, testCase.parent, {"captionText": "Подразделения"})
        valueSpy.target = w
        valueSpy.clear()
        verify(!named(w, "groupsBox").visible)
        compare(named(w, "link").text, "Добавить")
        w.selected = ["g3", "g1"]
        verify(named(w, "groupsBox").visible)
        compare(named(w, "link").text, "Изменить")
        var names = []
        var flow = named(w, "groupsBox").children[0]
        for (var i = 0; i < flow.children.length; ++i)
            if (flow.children[i].text !== undefined)
                names.push(flow.children[i].text)
        compare(names, ["Бухгалтерия,", "Отдел кадров"])

        var d = w._openDialog()
        compare(d.title, "Добавление подразделений")
        compare(named(d.contentItem, "searchField").placeholderText, "Искать подразделение...")
        compare(named(d.contentItem, "selectionCount").text, "Выбрано 2 из возможных 3 подразделений")
        compare(d.getSelection(), ["g1", "g3"])
        d.setSelection(["g2"])
        d.accept()
        compare(w.selected, ["g2"])
        compare(valueSpy.count, 1)
        Viewkit.Bl.cache = undefined
    }

    // AttachmentFileDialog

    function makeFile(name) {
        var path = testFolder + "/" + name
        verify(Diskkit.createFile(path, "x", "UTF-8"), name)
        return path
    }
    function repeat(text, count) {
        return new Array(count + 1).join(text)
    }

    function test_attachment_data() {
        return [
            {tag: "Latin 200", name: repeat("a", 196) + ".pdf", valid: true},
            {tag: "Latin 218", name: repeat("b", 214) + ".pdf", valid: true},
            {tag: "Latin 219", name: repeat("c", 215) + ".pdf",
             error: "Не удалось загрузить файл. Превышено максимальное количество символов в имени файла — 218."},
            {tag: "Cyrillic 109", name: repeat("д", 105) + ".pdf", valid: true},
            {tag: "Cyrillic 110", name: repeat("е", 106) + ".pdf",
             error: "Не удалось загрузить файл. Превышено максимальное количество символов в имени файла — 109."},
            {tag: "same name allowed", name: "акт.pdf", listed: true, valid: true},
            {tag: "same name refused", name: "акт.pdf", listed: true, unique: true,
             error: "Не удалось загрузить файл. Имя файла вложения должно быть уникальным."},
            {tag: "other name", name: "счет.pdf", listed: true, unique: true, valid: true}
        ]
    }
    function test_attachment(row) {
        var leaf = createTemporaryObject(leafComponent, testCase, {"value": row.listed ? [{"name": "акт.pdf"}] : []})
        var d = createTemporaryObject(attachmentComponent, testCase, {"jsonValue": leaf, "disableSameFileName": !!row.unique})
        compare(d.title, "Выбор файла прилагаемого документа")
        compare(d.nameFilters, ["Все файлы (*)"])
        var path = makeFile(row.name)
        verify(d.addSelection(Diskkit.getUrlByFilepath(path)))
        var record = d.getData()
        if (row.valid) {
            compare(record, {"name": row.name, "content": "localPath:" + path, "type": "application/octet-stream"})
            compare(d._message, null)
        } else {
            compare(record, undefined)
            compare(d._message.title, "Внимание!")
            compare(d._message.text, row.error)
            d._message.close()
        }
    }

    // The MIME type comes from the client's own extension once it is active.
    function test_attachmentType() {
        var folder = testFolder + "/extensions"
        Diskkit.createDir(folder + "/basic")
        verify(Diskkit.createTextFile(folder + "/basic/extension.json", "utf-8",
                                      JSON.stringify({"name": "orvo_basic", "main": "Main.qml", "activationEvents": ["test.STARTED"]})))
        verify(Diskkit.createTextFile(folder + "/basic/Main.qml", "utf-8",
                                      "import QtQuick 2.15\nQtObject { function getMimeType(suffix) { return suffix === 'pdf' ? 'application/pdf' : '' } }\n"))
        Deskextras.Extensions.loadDescriptors(folder)
        Deskextras.Extensions.activate("test.STARTED")
        var d = createTemporaryObject(attachmentComponent, testCase)
        verify(d.addSelection(Diskkit.getUrlByFilepath(makeFile("письмо.pdf"))))
        compare(d.getData().type, "application/pdf")
        d.clearSelection()
        verify(d.addSelection(Diskkit.getUrlByFilepath(makeFile("письмо.xyz"))))
        compare(d.getData().name, "письмо.xyz")
        compare(d.getData().type, "application/octet-stream")
        Deskextras.Extensions.loadDescriptors(testFolder + "/none")
    }
}
