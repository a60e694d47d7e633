// A grid caption that carries the mandatory star while its field is required.
import QtQuick 2.15

GridLabel {
    property string baseText
    property bool mandatory: true
    text: baseText + (mandatory ? "*" : "")
}
