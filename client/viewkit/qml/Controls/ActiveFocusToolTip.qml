// A tool tip shown while its parent has the focus and it has a text.
import QtQuick 2.15
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

Controls.ToolTip {
    id: tip
    property var checkVisible
    visible: text !== "" && !!parent && parent.activeFocus
             && (typeof checkVisible !== "function" || checkVisible())
}
