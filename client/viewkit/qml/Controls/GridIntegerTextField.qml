// A text field of a grid row whose `value` is the number typed; an empty
// field gives the empty text.
import QtQuick 2.15
import QtQuick.Layouts 1.15
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls
import Tarvik.Nuvex.Orvo.Viewkit 1.0 as Viewkit

Controls.TextField {
    property var value
    Layout.fillWidth: true
    Viewkit.IntegerPropertyBinder {
        property: "value"
        setZeroIfEmpty: false
    }
}
