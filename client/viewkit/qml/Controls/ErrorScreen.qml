// The notification overlay of a failure, over the whole of its parent.
import QtQuick 2.15
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

Controls.NotificationScreen {
    anchors.fill: parent
    iconName: "critical"
}
