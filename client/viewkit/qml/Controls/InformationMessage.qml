// A message box with one OK button, opened by the script utilities.
import QtQuick 2.15
import QtQuick.Dialogs 1.3 as Dialogs
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

Controls.MessageDialog {
    width: 450
    icon: Dialogs.StandardIcon.Information
    standardButtons: Dialogs.StandardButton.Ok
    accentButton: Dialogs.StandardButton.Ok
    visible: false
}
