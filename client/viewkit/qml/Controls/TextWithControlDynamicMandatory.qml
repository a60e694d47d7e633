// A caption over a control that carries the star while it is required.
import QtQuick 2.15

TextWithControl {
    property string baseText
    property bool mandatory: true
    text: baseText + (mandatory ? "*" : "")
}
