import QtQuick 2.15
import QtQuick.Layouts 1.15
import QtQuick.Window 2.15
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

RowLayout {
    id: footer

    default property alias content: extra.data
    readonly property alias okBtn: ok
    property alias okBtnText: ok.text
    readonly property alias closeBtn: cancel
    property alias closeBtnText: cancel.text

    Layout.fillWidth: true
    Layout.margins: 15
    spacing: 6

    RowLayout {
        id: extra
        Layout.fillWidth: true
    }

    Controls.PushButton {
        id: ok
        objectName: "okButton"
        accent: true
        text: qsTr("Сохранить")
    }

    Controls.PushButton {
        id: cancel
        objectName: "closeButton"
        text: ok.visible ? qsTr("Отмена") : qsTr("Выход")
        onClicked: {
            var window = footer.Window.window
            if (window && typeof window.reject === "function")
                window.reject()
        }
    }
}
