// The context menu of the text inputs: cut, copy and paste.
import QtQuick 2.15
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

Controls.Menu {
    id: menu

    property Item textInput

    parent: textInput

    onAboutToShow: {
        if (textInput)
            textInput.persistentSelection = true
    }
    onClosed: {
        if (textInput) {
            textInput.persistentSelection = false
            textInput.deselect()
        }
    }

    Controls.MenuItem {
        objectName: "cut"
        text: qsTr("Вырезать\tCtrl+X")
        visible: menu.textInput !== null && !menu.textInput.readOnly
        height: visible ? implicitHeight : 0
        enabled: menu.textInput !== null && menu.textInput.selectedText.length > 0
        onTriggered: menu.textInput.cut()
    }
    Controls.MenuItem {
        objectName: "copy"
        text: qsTr("Копировать\tCtrl+C")
        enabled: menu.textInput !== null && menu.textInput.selectedText.length > 0
        onTriggered: menu.textInput.copy()
    }
    Controls.MenuItem {
        objectName: "paste"
        text: qsTr("Вставить\tCtrl+V")
        visible: menu.textInput !== null && !menu.textInput.readOnly
        height: visible ? implicitHeight : 0
        enabled: menu.textInput !== null && menu.textInput.canPaste
        onTriggered: {
            var input = menu.textInput
            if (typeof input.pastePressed === "function")
                input.pastePressed()
            input.paste()
            input.forceActiveFocus()
        }
    }
}
