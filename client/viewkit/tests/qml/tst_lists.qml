import QtQuick 2.15
import QtQuick.Layouts 1.15
import QtTest 1.2
import Tarvik.Nuvex.Orvo.Viewkit 1.0 as Viewkit
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

TestCase {
    id: testCase
    name: "Lists"
    when: windowShown

    // A dialog double: what it was given, and what it gives back on accept.
    Component {
        id: fakeDialog
        QtObject {
            property bool visible
            property var given
            property var answer
            property string mode
            signal accepted()
            function setData(data) { given = data }
            function getData() { return answer }
            function acceptWith(data) {
                answer = data
                accepted()
            }
        }
    }
    // A real form dialog with one member, "title".
    Component {
        id: titleDialog
        Viewkit.DialogWithValidation {
            property alias field: titleField
            jsonObject: [Viewkit.JsonValue { name: "title"; bindControl: titleField; bindProperty: "text"; validator: Viewkit.Validator.notEmpty }]
            Controls.TextField { id: titleField }
        }
    }
    Component {
        id: leafComponent
        Viewkit.JsonValue {}
    }
    Component {
        id: editFieldComponent
        Viewkit.DialogEditField { width: 300 }
    }
    Component {
        id: manageComponent
        Viewkit.JsonValueManageWidget { width: 400 }
    }
    SignalSpy { id: leafSpy; signalName: "valueChanged" }

    function named(item, name) {
        if (!item)
            return null
        if (item.objectName === name)
            return item
        for (var i = 0; item.children && i < item.children.length; ++i) {
            var found = named(item.children[i], name)
            if (found)
                return found
        }
        return null
    }
    function all(item, name, list) {
        list = list || []
        if (item.objectName === name)
            list.push(item)
        for (var i = 0; item.children && i < item.children.length; ++i)
            all(item.children[i], name, list)
        return list
    }
    function shown(item) {
        return item !== null && item.visible
    }
    function stage() {
        return testCase.parent
    }

    // DialogEditField

    function test_editField() {
        var f = createTemporaryObject(editFieldComponent, stage(), {
            "dlg": fakeDialog, "canDelete": false, "textStringMaker": function (v) { return v ? v.name : "" }
        })
        verify(shown(named(f, "addLink")))
        compare(named(f, "addLink").text, "Добавить")
        verify(!shown(named(f, "editButton")))
        var d = f._add()
        verify(d.visible)
        compare(d.given, undefined)
        f.isValid = false
        compare(String(f.color), "#f5e2e2")
        d.acceptWith({"name": "Договор"})
        compare(f.value, {"name": "Договор"})
        compare(f.text, "Договор")
        verify(f.isValid)
        verify(shown(named(f, "text")))
        verify(shown(named(f, "editButton")))
        verify(!shown(named(f, "deleteButton")))
        verify(!shown(named(f, "addLink")))
        compare(f.height, f.implicitHeight)

        var e = f._edit()
        compare(e.given, {"name": "Договор"})
        verify(e.visible)
        e.acceptWith({"name": "Акт"})
        compare(f.text, "Акт")
        f.canDelete = true
        verify(shown(named(f, "deleteButton")))
        mouseClick(named(f, "deleteButton"))
        compare(f.value, undefined)
        verify(shown(named(f, "addLink")))
    }

    function test_editFieldWithoutDialog() {
        var f = createTemporaryObject(editFieldComponent, stage())
        compare(f._add(), null)
        f.dlg = Qt.createComponent(Qt.resolvedUrl("NoSuchDialog.qml"))
        ignoreWarning(/component failed: .*/)
        compare(f._add(), null)
    }

    // JsonValueManageWidget

    function makeList(value, properties) {
        var leaf = createTemporaryObject(leafComponent, testCase, {"value": value})
        var props = properties || {}
        props.jsonValue = leaf
        if (props.itemDlgComponent === undefined)
            props.itemDlgComponent = fakeDialog
        if (props.itemCaptionFunc === undefined)
            props.itemCaptionFunc = function (element, index) { return index + ": " + JSON.stringify(element) }
        var w = createTemporaryObject(manageComponent, stage(), props)
        leafSpy.target = leaf
        leafSpy.clear()
        return w
    }
    function texts(w) {
        return all(w, "itemText").filter(function (t) { return t.visible }).map(function (t) { return t.text })
    }

    function test_requiredList() {
        var w = makeList([], {"caption": "Документы"})
        verify(!w.validate())
        verify(w._mark !== null)
        compare(w._mark.parent, named(w, "addLink"))
        compare(named(w, "addLink").Layout.topMargin, 6)
        var d = w._add()
        d.acceptWith({})
        compare(w.jsonValue.value, [])
        compare(leafSpy.count, 0)
        d = w._add()
        d.acceptWith({"n": 1})
        compare(w.jsonValue.value, [{"n": 1}])
        compare(leafSpy.count, 1)
        // The mark goes with the change.
        compare(w._mark, null)
        verify(w.validate())
        compare(texts(w), ['0: {"n":1}'])
        compare(named(w, "addLink").Layout.topMargin, 0)
        w.jsonValue.enabled = false
        w.jsonValue.value = []
        verify(w.validate())
    }

    function test_transformation() {
        var w = makeList([{"inn": "7701", "kpp": "7701001", "name": "ООО"}], {
            "itemDlgComponent": titleDialog, "itemDlgTransformationScheme": [["name", "title"]]
        })
        var d = w._edit(0)
        compare(d.getData(), {"title": "ООО"})
        d.field.text = "АО"
        mouseClick(named(d.contentItem, "okButton"))
        compare(w.jsonValue.value, [{"name": "АО"}])
        // An invalid dialog stays open and changes nothing.
        d = w._edit(0)
        d.field.text = ""
        mouseClick(named(d.contentItem, "okButton"))
        verify(d.visible)
        compare(w.jsonValue.value, [{"name": "АО"}])
        d.reject()
    }

    function test_mainProperty() {
        var w = makeList([{"a": 1}], {"itemDlgMainProperty": "item", "itemDlgInitProps": {"mode": "init", "visible": false},
                                      "itemDlgOnEditProps": {"mode": "edit"}})
        var d = w._edit(0)
        compare(d.given, {"item": {"a": 1}})
        compare(d.mode, "edit")
        d.acceptWith({"item": {"a": 2}, "other": 3})
        compare(w.jsonValue.value, [{"a": 2}])
        d = w._add()
        compare(d.mode, "init")
        verify(d.visible)
        d.acceptWith({"item": {"a": 3}})
        compare(w.jsonValue.value, [{"a": 2}, {"a": 3}])
    }

    function test_creationProperties() {
        var handler = function () { return 1 }
        var w = makeList([], {"itemDlgInitProps": {"mode": "init", "answer": {"k": handler}}, "cloneInitProps": false,
                             "itemDlgOnCreateProps": {"mode": "create"},
                             "itemDlgInitFunc": function () { return {"given": "from func"} }, "autoVisibleOnCreate": false})
        var d = w._add()
        compare(d.mode, "create")
        compare(d.given, "from func")
        verify(d.visible)
        compare(typeof d.answer.k, "function")
        var edit = makeList([{"a": 1}], {"evalItemDlgOnEditProps": {"mode": "'ed' + 'it'"}})
        compare(edit._edit(0).mode, "edit")
    }

    function test_deleteKeepsResults() {
        var w = makeList([{"n": 1}, {"n": 2}, {"n": 3}], {"itemValidator": function (e) { return e.n !== 2 }})
        compare(w.validateItems(), false)
        compare(w._results, [true, false, true])
        verify(!w.allItemsValid)
        var marks = all(w, "itemMark")
        compare(marks.map(function (m) { return m.visible }), [false, true, false])
        mouseClick(all(w, "deleteButton")[1])
        compare(w.jsonValue.value, [{"n": 1}, {"n": 3}])
        compare(w._results, [true, true])
        verify(w.allItemsValid)
        compare(leafSpy.count, 1)
        var d = w._add()
        d.acceptWith({"n": 4})
        compare(w._results, [true, true, true])
    }

    function test_editStoresTrue() {
        var w = makeList([{"n": 2}], {"itemValidator": function (e) { return e.n !== 2 }})
        compare(w.validateItems(), false)
        w._edit(0).acceptWith({"n": 2})
        compare(w._results, [true])
        compare(makeList({"n": 1}).validateItems(), undefined)
        compare(makeList([{"n": 1}]).validateItems(), true)
    }

    function test_singleItem() {
        var w = makeList(undefined, {"forSingleItem": true})
        verify(shown(named(w, "addLink")))
        compare(texts(w), [])
        w._add().acceptWith({"name": "Иванов"})
        compare(w.jsonValue.value, {"name": "Иванов"})
        verify(!shown(named(w, "addLink")))
        compare(texts(w).length, 1)
        w._edit(0).acceptWith({"name": "Петров"})
        compare(w.jsonValue.value, {"name": "Петров"})
        mouseClick(named(w, "deleteButton"))
        compare(w.jsonValue.value, undefined)
        verify(shown(named(w, "addLink")))
    }

    function test_addLinkVisibility_data() {
        return [
            {tag: "default", check: undefined, shown: true},
            {tag: "false", check: false, shown: false},
            {tag: "function", check: function () { return false }, shown: false}
        ]
    }
    function test_addLinkVisibility(row) {
        var w = makeList([{"n": 1}], {"checkAddBtnVisible": row.check, "enableEdit": false})
        compare(shown(named(w, "addLink")), row.shown)
        verify(!shown(named(w, "editButton")))
        verify(shown(named(w, "deleteButton")))
    }

    function test_deletionRequest() {
        var w = makeList([{"n": 1}, {"n": 2}], {"deletionRequest": true})
        var question = w._delete(0)
        compare(question.title, "Удаление сведений")
        compare(question.text, "Введенные данные не сохранятся. Удалить сведения?")
        compare(question.modality, Qt.ApplicationModal)
        // Return keeps the entry.
        compare(question.defaultButton.objectName, "noButton")
        mouseClick(named(question.contentItem, "noButton"))
        compare(w.jsonValue.value.length, 2)
        question = w._delete(0)
        mouseClick(named(question.contentItem, "yesButton"))
        compare(w.jsonValue.value, [{"n": 2}])
    }

    // The enclosing scroll view stays where it was; an added row moves it
    // down by that row.
    Component {
        id: scrolledComponent
        Controls.ScrollView {
            width: 300
            height: 100
            property alias list: list
            ColumnLayout {
                width: 280
                Item { Layout.preferredHeight: 400; Layout.fillWidth: true }
                Viewkit.JsonValueManageWidget {
                    id: list
                    Layout.fillWidth: true
                }
            }
        }
    }
    function test_scrollKept() {
        var view = createTemporaryObject(scrolledComponent, stage())
        var leaf = createTemporaryObject(leafComponent, testCase, {"value": [{"n": 1}]})
        view.list.jsonValue = leaf
        view.list.itemDlgComponent = fakeDialog
        view.list.rootObject = view.list
        view.list.itemCaptionFunc = function (e) { return "n" + e.n }
        view.flickableItem.contentY = 200
        view.list._add().acceptWith({"n": 2})
        var rowHeight = all(view.list, "itemText")[1].parent.height
        verify(rowHeight > 0)
        compare(view.flickableItem.contentY, 200 + rowHeight + view.list.spacing)
        view.flickableItem.contentY = 0
        view.list._delete(0)
        compare(view.flickableItem.contentY, 0)
    }
}
