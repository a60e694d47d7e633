// Chooses the file of an attached document and makes its attachment record,
// refusing names the platform cannot store and, when asked, a name the list
// already holds.
import QtQuick 2.15
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls
import Tarvik.Nuvex.Orvo.Deskextras 1.0 as Deskextras
import Tarvik.Nuvex.Orvo.Diskkit 1.0
import Tarvik.Nuvex.Orvo.Viewkit 1.0 as Viewkit

Controls.FileDialog {
    id: dialog

    property bool disableSameFileName: false
    property var jsonValue

    // The client application's own extension, which knows the MIME types
    // (without it a file is plain binary data).
    readonly property string _commonExtension: "orvo_basic"

    title: qsTr("Выбор файла прилагаемого документа")
    nameFilters: [qsTr("Все файлы (*)")]
    visibleOnCreate: true

    // The last refusal shown.
    property var _message: null

    function _warn(text) {
        _message = Viewkit.Helper.showErrorMessage(qsTr("Внимание!"), text, Controls.Utils.mainWindow)
    }
    function _mimeType(suffix) {
        var helper
        try {
            helper = Deskextras.Extensions.main(_commonExtension, true)
        } catch (e) {
            helper = undefined
        }
        var type = helper && typeof helper.getMimeType === "function" ? helper.getMimeType(suffix) : undefined
        return type ? String(type) : "application/octet-stream"
    }
    function _listed(name) {
        var list = jsonValue ? jsonValue.value : undefined
        return Array.isArray(list) && list.some(function (item) { return item && item.name === name })
    }

    // The record of the chosen file, or nothing after telling the person why
    // it cannot be attached.
    function getData() {
        var path = Diskkit.getPathByUrl(fileUrl)
        var name = Diskkit.getFileName(path)
        if (Viewkit.Helper.containsCyrillic(name) && name.length > 109) {
            _warn(qsTr("Не удалось загрузить файл. Превышено максимальное количество символов в имени файла — 109."))
            return undefined
        }
        if (name.length > 218) {
            _warn(qsTr("Не удалось загрузить файл. Превышено максимальное количество символов в имени файла — 218."))
            return undefined
        }
        if (disableSameFileName && _listed(name)) {
            _warn(qsTr("Не удалось загрузить файл. Имя файла вложения должно быть уникальным."))
            return undefined
        }
        return {"name": name, "content": "localPath:" + path, "type": _mimeType(Diskkit.getFileExtension(path))}
    }
}
