// A searchable combo box of a grid row whose `value` is the chosen code.
import QtQuick 2.15
import QtQuick.Layouts 1.15
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls
import Tarvik.Nuvex.Orvo.Viewkit 1.0 as Viewkit

Controls.SearchableComboBox {
    property var value
    property string codeRole: "code"
    Layout.fillWidth: true
    textRole: "text"
    Viewkit.ComboBoxPropertyBinder {
        property: "value"
        role: parent.codeRole
    }
}
