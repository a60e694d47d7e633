// The standard question and message box.
import QtQuick 2.15
import QtQuick.Dialogs 1.3 as Dialogs
import QtQuick.Layouts 1.15
import QtQuick.Window 2.15
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

Controls.Dialog {
    id: dialog

    property int icon: Dialogs.StandardIcon.NoIcon
    property alias text: mainLabel.text
    readonly property alias label: mainLabel
    property alias additionalText: extraLabel.text
    readonly property alias additionalLabel: extraLabel
    property int standardButtons: 0
    property int accentButton: 0
    property var centerInWindow

    signal yes()
    signal ok()
    signal no()

    visible: false
    width: 300
    minimumWidth: 200
    minimumHeight: 140
    height: Math.max(140, layout.implicitHeight)
    // Return presses the accented button; without one, a lone button (a
    // message's OK) or else the question's safe answer, "Нет" or "Отмена":
    // a key pressed in haste never replaces or deletes anything. The
    // default also has the focus, so that Space presses it too.
    defaultButton: _defaultButton()

    function addCustomComponent(component) {
        return component.createObject(customRow)
    }

    function adjustToWindow(window) {
        _placeOver(window)
    }

    // Where the dialog was put; it is put there again as its height settles
    // (its wrapped text is measured after it is created), until the person
    // moves it.
    property var _placedOver: null
    property point _placedAt: Qt.point(-1, -1)

    function _placeOver(window) {
        _placedOver = window ? window : null
        Controls.Utils.placeWindow(dialog, _placedOver)
        _placedAt = Qt.point(x, y)
    }

    onHeightChanged: {
        if (x === _placedAt.x && y === _placedAt.y)
            _placeOver(_placedOver)
    }

    function _iconSource() {
        switch (icon) {
        case Dialogs.StandardIcon.Question: return "img/question.png"
        case Dialogs.StandardIcon.Information: return "img/information.png"
        case Dialogs.StandardIcon.Warning: return "img/warning.png"
        case Dialogs.StandardIcon.Critical: return "img/critical.png"
        }
        return ""
    }

    function _defaultButton() {
        var buttons = [yesButton, noButton, okButton, cancelButton]
        var flags = [Dialogs.StandardButton.Yes, Dialogs.StandardButton.No, Dialogs.StandardButton.Ok,
                     Dialogs.StandardButton.Cancel]
        var shown = []
        for (var i = 0; i < buttons.length; ++i) {
            if ((standardButtons & flags[i]) === 0)
                continue
            if ((accentButton & flags[i]) !== 0)
                return buttons[i]
            shown.push(buttons[i])
        }
        if (shown.length === 1)
            return shown[0]
        if (shown.indexOf(noButton) >= 0)
            return noButton
        if (shown.indexOf(cancelButton) >= 0)
            return cancelButton
        return null
    }

    // The default shows its focus mark, as a button reached by Tab does.
    onActiveChanged: {
        if (active && defaultButton && defaultButton.activeFocus && !defaultButton.visualFocus) {
            _placedFocus = defaultButton
            defaultButton.forceActiveFocus(Qt.TabFocusReason)
        }
    }

    onDefaultButtonChanged: {
        if (defaultButton)
            defaultButton.focus = true
    }

    Component.onCompleted: {
        if (defaultButton)
            defaultButton.focus = true
        _placeOver(centerInWindow ? centerInWindow : null)
    }

    ColumnLayout {
        id: layout
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 15
            spacing: 12

            Image {
                objectName: "icon"
                Layout.alignment: Qt.AlignTop
                source: dialog._iconSource()
                visible: source != ""
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 6

                Controls.Label {
                    id: mainLabel
                    objectName: "text"
                    Layout.fillWidth: true
                    accent: true
                    wrapMode: Text.Wrap
                    elide: Text.ElideNone
                }
                Controls.Label {
                    id: extraLabel
                    objectName: "additionalText"
                    Layout.fillWidth: true
                    font.pointSize: 8
                    wrapMode: Text.Wrap
                    elide: Text.ElideNone
                    visible: text !== ""
                }
            }
        }

        RowLayout {
            id: customRow
            Layout.fillWidth: true
            Layout.leftMargin: 15
            Layout.rightMargin: 15
        }

        Item {
            Layout.fillHeight: true
        }

        RowLayout {
            objectName: "buttons"
            Layout.alignment: Qt.AlignRight
            Layout.margins: 15
            spacing: 6

            Controls.PushButton {
                id: yesButton
                objectName: "yesButton"
                text: qsTr("Да")
                visible: (dialog.standardButtons & Dialogs.StandardButton.Yes) !== 0
                accent: (dialog.accentButton & Dialogs.StandardButton.Yes) !== 0
                onClicked: {
                    dialog.accept()
                    dialog.yes()
                }
            }
            Controls.PushButton {
                id: noButton
                objectName: "noButton"
                text: qsTr("Нет")
                visible: (dialog.standardButtons & Dialogs.StandardButton.No) !== 0
                accent: (dialog.accentButton & Dialogs.StandardButton.No) !== 0
                onClicked: {
                    dialog.accept()
                    dialog.no()
                }
            }
            Controls.PushButton {
                id: okButton
                objectName: "okButton"
                text: qsTr("OK")
                visible: (dialog.standardButtons & Dialogs.StandardButton.Ok) !== 0
                accent: (dialog.accentButton & Dialogs.StandardButton.Ok) !== 0
                onClicked: {
                    dialog.accept()
                    dialog.ok()
                }
            }
            Controls.PushButton {
                id: cancelButton
                objectName: "cancelButton"
                text: qsTr("Отмена")
                visible: (dialog.standardButtons & Dialogs.StandardButton.Cancel) !== 0
                accent: (dialog.accentButton & Dialogs.StandardButton.Cancel) !== 0
                onClicked: dialog.reject()
            }
        }
    }
}
