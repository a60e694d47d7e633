// A self-choosing combo box of a grid row whose `value` is the chosen code.
import QtQuick 2.15
import QtQuick.Layouts 1.15
import Tarvik.Nuvex.Orvo.Viewkit 1.0 as Viewkit

MandatoryComboBox {
    property var value
    Layout.fillWidth: true
    textRole: "text"
    Viewkit.ComboBoxPropertyBinder {
        property: "value"
        role: "code"
    }
}
