// A plain text edit whose rich text uses the module's default style sheet.
import QtQuick 2.15
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

TextEdit {
    id: control

    property Controls.HtmlTextUtils htmlTextUtils: Controls.HtmlTextUtils {}
    property string cssPath: ":/tarvik.nuvex.orvo.controls/qml/default_style.css"

    renderType: Text.NativeRendering
    Component.onCompleted: htmlTextUtils.setStyleSheet(control.textDocument, cssPath)
}
