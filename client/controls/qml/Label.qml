import QtQuick 2.15

Text {
    property bool accent: false

    color: accent ? "#474a55" : "#737a8a"
    elide: Text.ElideRight
    renderType: Text.NativeRendering
    opacity: enabled ? 1.0 : 0.5
}
