// A dialog that owns a JSON form and stays open while the form is invalid.
import QtQuick 2.15
import QtQuick.Layouts 1.15
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls
import Tarvik.Nuvex.Orvo.Viewkit 1.0 as Viewkit

Controls.Dialog {
    id: dialog

    default property alias contentLayoutData: content.content
    readonly property alias scrollView: content.scrollView
    readonly property alias contentLayout: content.layout
    readonly property alias viewportWidth: content.viewportWidth
    property alias contentLayoutSpacing: content.spacing
    property alias contentLayoutDirection: content.layoutDirection
    property color contentLayoutColor: "transparent"
    property bool contentInteractive: true
    property alias jsonObject: form.data
    readonly property alias okBtn: footer.okBtn
    property alias okBtnText: footer.okBtnText
    property alias cancelBtnText: footer.closeBtnText
    property string headerTitle
    property var additionalValidator
    property bool additionalValidatorIfNotValid: false
    property var afterGetData
    property var beforeSetData
    property var afterSetData
    property bool dependent: true
    property bool readOnly: false
    property bool acceptOnOk: true

    signal validationCompleted(var dialog)

    destroyOnClose: true
    minimumWidth: 300
    minimumHeight: 300
    height: Math.min(600, main.implicitHeight + main.anchors.topMargin + 2 * main.spacing + footer.Layout.bottomMargin)
    defaultButton: footer.okBtn.enabled ? footer.okBtn : null

    function getJsonObjectData() {
        return form.getData()
    }
    function setJsonObjectData(data) {
        form.setData(data)
    }
    function getData() {
        var data = form.getData()
        if (typeof afterGetData === "function") {
            var replaced = afterGetData(data)
            if (replaced)
                data = replaced
        }
        return data
    }
    function setData(data) {
        if (data === undefined || data === null || data === "")
            return
        if (typeof beforeSetData === "function") {
            var replaced = beforeSetData(data)
            if (replaced)
                data = replaced
        }
        form.setData(data)
        if (typeof afterSetData === "function")
            afterSetData(data)
    }
    function validate() {
        var valid = form.validate()
        if ((valid || additionalValidatorIfNotValid) && typeof additionalValidator === "function")
            valid = additionalValidator() && valid
        return valid
    }
    function gridLayoutPrefferedWidth(grid) {
        return Viewkit.Helper.gridLayoutPrefferedWidth(content.scrollView, content.layout, grid)
    }

    onTryAccepted: validationCompleted(dialog)

    Viewkit.JsonObject { id: form }

    ColumnLayout {
        id: main
        anchors.fill: parent
        anchors.topMargin: 0
        spacing: 0
        Controls.DialogBanner {
            Layout.fillWidth: true
            visible: dialog.headerTitle !== ""
            title: dialog.headerTitle
        }
        Controls.DialogScrollableContentLayout {
            id: content
            color: dialog.contentLayoutColor
            implicitHeight: content.layout.implicitHeight + 15
        }
        Controls.DialogFooter {
            id: footer
            okBtnText: dialog.dependent ? qsTr("ОК") : qsTr("Сохранить")
            okBtn.visible: !dialog.readOnly
            okBtn.onClicked: {
                if (!dialog.validate())
                    return
                if (dialog.acceptOnOk)
                    dialog.accept()
                else
                    dialog.tryAccept()
            }
        }
    }

    Component.onCompleted: {
        if (content.scrollView.contentItem && content.scrollView.contentItem.interactive !== undefined)
            content.scrollView.contentItem.interactive = contentInteractive
    }
    Component.onDestruction: {
        for (var i = contentLayoutData.length - 1; i >= 0; --i)
            contentLayoutData[i].parent = null
    }
}
