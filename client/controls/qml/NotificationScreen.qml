// A message card over a window or dialog that the user clicks away, or
// dismisses with Escape, Return, Enter or Space. While it shows it holds the
// keyboard focus, so that no key reaches the window beneath (Escape would
// close a dialog, Return would press its default button again); the focus
// goes back where it was once the card is gone.
import QtQuick 2.15
import QtQuick.Window 2.15

Item {
    id: screen

    property string text
    property string iconName
    readonly property alias messageWidth: message.width

    signal clicked()

    // Where the keyboard focus was when the card came up.
    property Item _focusBefore: null

    visible: false
    z: 1000
    anchors.fill: parent
    opacity: visible ? 1 : 0

    Behavior on opacity {
        NumberAnimation { duration: 400 }
    }

    function _fit() {
        message.width = Math.min(natural.implicitWidth, 300)
    }

    function dismiss() {
        screen.visible = false
        screen.clicked()
    }

    function _takeFocus() {
        var window = screen.Window.window
        var focused = window ? window.activeFocusItem : null
        if (focused !== screen)
            _focusBefore = focused
        screen.forceActiveFocus()
    }

    function _giveFocusBack() {
        var before = _focusBefore
        _focusBefore = null
        if (screen.activeFocus && before && before.visible && before.enabled)
            before.forceActiveFocus()
    }

    onVisibleChanged: {
        if (visible) {
            _fit()
            _takeFocus()
        } else {
            _giveFocusBack()
        }
    }

    Keys.onPressed: {
        switch (event.key) {
        case Qt.Key_Escape:
        case Qt.Key_Return:
        case Qt.Key_Enter:
        case Qt.Key_Space:
            if (!event.isAutoRepeat)
                screen.dismiss()
            break
        }
        event.accepted = true
    }
    onTextChanged: _fit()
    Component.onCompleted: _fit()

    Rectangle {
        anchors.fill: parent
        color: "black"
        opacity: 0.3
    }

    MouseArea {
        anchors.fill: parent
        onClicked: screen.dismiss()
    }

    BorderImage {
        objectName: "card"
        anchors.centerIn: parent
        width: column.width + 100
        height: column.height + 100
        source: "img/shadow.png"
        border { left: 10; top: 10; right: 10; bottom: 10 }

        Column {
            id: column
            anchors.centerIn: parent
            spacing: 20

            Image {
                anchors.horizontalCenter: column.horizontalCenter
                source: screen.iconName !== "" ? "img/" + screen.iconName + ".png" : ""
                visible: screen.iconName !== ""
            }
            Text {
                id: message
                objectName: "message"
                text: screen.text
                color: "#474a53"
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                renderType: Text.NativeRendering
            }
        }
    }

    Text {
        id: natural
        visible: false
        text: screen.text
        font: message.font
    }
}
