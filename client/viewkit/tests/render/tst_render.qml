import QtQuick 2.15
import QtQuick.Layouts 1.15
import QtTest 1.2
import Tarvik.Nuvex.Orvo.Viewkit 1.0 as Viewkit
import Tarvik.Nuvex.Orvo.Diskkit 1.0

// A real form on a real display: two scheme forms (grid and layout) in a
// dialog, OK pressed with one required field empty; the picture and the
// place of that field go to the render folder for the pixel check.
TestCase {
    name: "Render"
    when: windowShown

    Component {
        id: dialogComponent
        Viewkit.DialogWithValidation {
            id: dialog
            title: "Сведения об организации"
            headerTitle: "Сведения об организации"
            width: 520
            property alias gridForm: gridForm
            property alias layoutForm: layoutForm
            jsonObject: [
                Viewkit.JsonValue { name: "org"; validator: gridForm },
                Viewkit.JsonValue { name: "contact"; validator: layoutForm }
            ]
            Viewkit.JsonWidget {
                id: gridForm
                Layout.fillWidth: true
                scheme: {"params": [
                    {"name": "name", "caption": "Наименование", "validators": []},
                    {"name": "inn", "caption": "ИНН", "validators": ["inn"]},
                    {"name": "note", "caption": "Примечание", "optional": true}
                ], "guiScheme": {"type": "form", "params": {"captionPrefferedWidth": 140}}}
            }
            Viewkit.JsonWidget {
                id: layoutForm
                Layout.fillWidth: true
                scheme: {"params": [
                    {"name": "person", "caption": "Ответственный", "validators": []},
                    {"name": "phone", "caption": "Телефон", "validators": []}
                ], "guiScheme": {"type": "layout", "items": [
                    {"type": "rowLayout", "properties": {"Layout.fillWidth": true}, "items": [
                        {"path": "person", "stretch": true}, {"path": "phone", "stretch": true}]}]}}
            }
        }
    }

    function test_markedField() {
        verify(renderFolder !== "", "no render folder given")
        var d = createTemporaryObject(dialogComponent, this, {"visible": true})
        var g = d.gridForm.scheme.params
        var l = d.layoutForm.scheme.params
        g[0].control.text = "ООО «Образец»"
        g[1].control.text = "7703123457"
        l[0].control.text = "Иванов И. И."
        d.okBtn.clicked()
        verify(d.visible)
        var marked = l[1].control
        verify(l[1].jsonValue.validateIndicatorVisible)
        verify(!g[0].jsonValue.validateIndicatorVisible)
        // The dialog's own column: the window's content item is no QML item.
        var shown = d.contentItem.children[0]
        waitForRendering(shown)
        var place = marked.mapToItem(shown, 0, 0)
        var done = false
        shown.grabToImage(function (result) {
            done = result.saveToFile(renderFolder + "/json_form.png")
        })
        tryVerify(function () { return done }, 5000)
        Diskkit.createTextFile(renderFolder + "/json_form.json", "UTF-8", JSON.stringify({
            "x": Math.round(place.x), "y": Math.round(place.y),
            "width": Math.round(marked.width), "height": Math.round(marked.height)
        }))
    }
}
