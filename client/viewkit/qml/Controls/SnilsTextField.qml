// A masked SNILS field whose `value` holds the digits alone.
import QtQuick 2.15
import QtQuick.Layouts 1.15
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls
import Tarvik.Nuvex.Orvo.Viewkit 1.0 as Viewkit

Controls.TextField {
    property var value
    Layout.fillWidth: true
    inputMask: "999-999-999 99;_"
    Viewkit.InputMaskPropertyBinder {
        property: "value"
        replaceRegExpStr: "[ -]"
    }
}
