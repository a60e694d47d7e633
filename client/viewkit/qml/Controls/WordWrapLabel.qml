// A label that wraps its words and never elides.
import QtQuick 2.15
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

Controls.Label {
    wrapMode: Text.WordWrap
    elide: Text.ElideNone
}
