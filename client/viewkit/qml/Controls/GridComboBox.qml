// A combo box of a grid row whose `value` is the code of the chosen entry.
import QtQuick 2.15
import QtQuick.Layouts 1.15
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls
import Tarvik.Nuvex.Orvo.Viewkit 1.0 as Viewkit

Controls.ComboBox {
    id: combo
    property var value
    Layout.fillWidth: true
    textRole: "text"
    Viewkit.ComboBoxPropertyBinder {
        property: "value"
        role: "code"
    }
}
