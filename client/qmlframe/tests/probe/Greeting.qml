import QtQuick 2.7
import Tarvik.Nuvex.Orvo.FrameProbe 1.0

QtObject {
    property string text: "hello"
    // The module's native type is registered before the QML rows.
    property var probe: NativeProbe {}
}
