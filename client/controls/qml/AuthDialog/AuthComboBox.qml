// The user-name box of the sign-in window: an editable field without frame
// over the remembered names; the template's editText is its text and
// follows the chosen entry.
import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

Controls.ComboBox {
    id: control

    property bool showIndicator: true

    editable: true
    height: 30
    implicitHeight: 30
    rightPadding: 10 + (indicator && indicator.visible ? indicator.width : 0)
    popupOffset: 0

    contentItem: T.TextField {
        id: field
        objectName: "usernameField"
        text: control.editText
        padding: 0
        leftPadding: 0
        color: "#353637"
        selectionColor: "#fba940"
        selectedTextColor: "white"
        selectByMouse: true
        verticalAlignment: TextInput.AlignVCenter
        renderType: Text.NativeRendering
        font: control.font
        background: null
    }

    indicator: Image {
        x: control.width - width - 10
        y: (control.height - height) / 2
        visible: control.showIndicator
        source: control.activeFocus || field.activeFocus ? "img/drop_indicator_hover.png" : "img/drop_indicator.png"
    }

    background: BorderImage {
        source: control.activeFocus || field.activeFocus ? "img/input_bkg_hover.png" : "img/input_bkg.png"
        border { left: 5; top: 5; right: 5; bottom: 5 }
    }

    Component.onCompleted: {
        popup.implicitHeight = Qt.binding(function () {
            return Math.min(popupListView.contentHeight + 2, 130)
        })
        popup.background.border.color = "#a1a7be"
    }
}
