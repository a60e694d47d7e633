// The person's workflows as the platform lists them, with the actions on
// the chosen one: create, sign, its history, the check of its signature and
// its print form as PDF.
import QtQuick 2.15
import QtQuick.Layouts 1.15
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls
import Tarvik.Nuvex.Orvo.Deskextras 1.0 as Deskextras
import Tarvik.Nuvex.Orvo.Viewkit 1.0 as Viewkit

Rectangle {
    id: tab
    objectName: "documentsTab"

    property var extension: null
    property var workflows: []
    property int currentIndex: -1
    readonly property var current: currentIndex >= 0 && currentIndex < workflows.length ? workflows[currentIndex] : null
    property bool busy: false
    property string status
    // The list was read; after a failure the tab does not claim that there
    // are no documents.
    property bool listed: false

    color: "white"

    // The extension's main object; its activation completes once the tab
    // is placed. The first tab is on show from the start: its navigation
    // item is selected with it (which reads the list).
    Component.onCompleted: Qt.callLater(function () {
        try {
            tab.extension = Deskextras.Extensions.main("orvo_signing", true)
            if (!(tab.visible && tab.extension.selectNavigationItem()))
                tab.refresh()
        } catch (e) {
            console.warn("orvo_signing:", e.message)
        }
    })

    // Chosen by its tab button: the navigation follows.
    onVisibleChanged: {
        if (visible && extension)
            extension.selectNavigationItem()
    }

    function refresh(selectId) {
        if (!extension)
            return
        busy = true
        extension.listWorkflows(function (list) {
            busy = false
            if (!listed)
                status = ""
            listed = true
            var keep = selectId !== undefined ? selectId : current ? current.workflow_id : undefined
            workflows = list
            currentIndex = -1
            for (var i = 0; i < list.length; ++i)
                if (list[i].workflow_id === keep)
                    currentIndex = i
        }, function (error) {
            listed = false
            workflows = []
            currentIndex = -1
            status = qsTr("Список документов не получен")
            fail(error)
        })
    }

    function fail(error) {
        busy = false
        if (error === undefined)
            return
        errorScreen.text = Viewkit.ErrorTranslator.translate(error)
        errorScreen.visible = true
    }

    function _date(seconds) {
        return seconds === undefined ? "" : Viewkit.Helper.utcToString(Number(seconds), Viewkit.Helper.dateTimeFormat)
    }

    function create() {
        extension.creatableTypes(function (types) {
            if (types.length === 0) {
                fail({ "message": qsTr("Нет доступных для создания типов документооборота") })
                return
            }
            var dialog = createDialog.createObject(tab, { "types": types })
            dialog.show()
        }, fail)
    }

    function withView(action) {
        if (!current)
            return
        busy = true
        extension.loadView(current.workflow_id, function (view) {
            busy = false
            action(view)
        }, fail)
    }

    Component {
        id: createDialog
        CreateDialog {
            extension: tab.extension
            onCreated: tab.refresh(workflowId)
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 15
        spacing: 10

        // The buttons wrap to a second row in a narrow window rather than
        // cut their texts.
        Flow {
            Layout.fillWidth: true
            spacing: 8
            Controls.PushButton {
                objectName: "createButton"
                text: qsTr("Создать...")
                accent: true
                enabled: !tab.busy && tab.extension !== null
                onClicked: tab.create()
            }
            Controls.PushButton {
                objectName: "signButton"
                text: qsTr("Подписать")
                enabled: !tab.busy && tab.current !== null && tab.current.state === "filled"
                onClicked: {
                    var id = tab.current.workflow_id
                    // The button goes grey at work and stays so once signed:
                    // the focus waits on the list, where the person was.
                    list.forceActiveFocus(Qt.OtherFocusReason)
                    tab.busy = true
                    tab.extension.sign(id, function () {
                        tab.status = qsTr("Документ подписан")
                        tab.refresh(id)
                    }, tab.fail)
                }
            }
            Controls.PushButton {
                objectName: "historyButton"
                text: qsTr("История")
                enabled: !tab.busy && tab.current !== null
                onClicked: tab.extension.showHistory(tab.current.workflow_id)
            }
            Controls.PushButton {
                objectName: "checkButton"
                text: qsTr("Проверить подпись")
                enabled: !tab.busy && tab.current !== null && tab.current.state === "signed"
                onClicked: tab.withView(function (view) { tab.extension.checkSignature(view, tab.fail) })
            }
            Controls.PushButton {
                objectName: "pdfButton"
                text: qsTr("Печатная форма в PDF...")
                enabled: !tab.busy && tab.current !== null && tab.current.state === "signed"
                onClicked: tab.withView(function (view) {
                    tab.extension.savePrintForm(view, function (path) {
                        tab.status = qsTr("Печатная форма сохранена: %1").arg(path)
                    }, tab.fail)
                })
            }
            Controls.PushButton {
                objectName: "refreshButton"
                text: qsTr("Обновить")
                enabled: !tab.busy
                onClicked: tab.refresh()
            }
        }

        // Column heads. The title takes what the other columns leave; the
        // others keep their widths while there is room and narrow together
        // (their texts elided) in a narrow window.
        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            Repeater {
                model: [qsTr("Заголовок"), qsTr("Тип"), qsTr("Состояние"), qsTr("Создан"), qsTr("Изменён")]
                Text {
                    Layout.fillWidth: true
                    Layout.minimumWidth: 40
                    Layout.preferredWidth: index === 0 ? 220 : index === 1 ? 180 : 120
                    Layout.maximumWidth: index === 0 ? Number.POSITIVE_INFINITY : Layout.preferredWidth
                    elide: Text.ElideRight
                    text: modelData
                    font.bold: true
                    color: "#33435a"
                }
            }
        }

        ListView {
            id: list
            objectName: "workflowList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: tab.workflows
            // Up and Down move the chosen document, Tab reaches the list.
            activeFocusOnTab: true
            currentIndex: tab.currentIndex
            highlightFollowsCurrentItem: false
            Keys.onUpPressed: tab.currentIndex = Math.max(0, tab.currentIndex - 1)
            Keys.onDownPressed: tab.currentIndex = Math.min(tab.workflows.length - 1, tab.currentIndex + 1)
            onCurrentIndexChanged: positionViewAtIndex(currentIndex, ListView.Contain)
            delegate: Rectangle {
                objectName: "workflow_" + index
                width: ListView.view.width
                height: 28
                color: index === tab.currentIndex ? "#cbe8f6" : area.containsMouse ? "#f7f7f7" : "white"
                // The chosen row of a list that has the keyboard focus.
                border.width: index === tab.currentIndex && list.activeFocus ? 1 : 0
                border.color: "#fba940"
                property string workflowId: modelData.workflow_id
                property string workflowState: modelData.state

                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 4
                    spacing: 10
                    Text {
                        objectName: "title"
                        Layout.fillWidth: true
                        Layout.minimumWidth: 40
                        Layout.preferredWidth: 220
                        elide: Text.ElideRight
                        text: modelData.title !== undefined ? modelData.title : ""
                    }
                    Text {
                        Layout.preferredWidth: 180
                        Layout.maximumWidth: 180
                        Layout.minimumWidth: 40
                        Layout.fillWidth: true
                        elide: Text.ElideRight
                        text: tab.extension ? tab.extension.typeName(modelData.type) : modelData.type
                    }
                    Text {
                        objectName: "state"
                        Layout.preferredWidth: 120
                        Layout.maximumWidth: 120
                        Layout.minimumWidth: 40
                        Layout.fillWidth: true
                        elide: Text.ElideRight
                        text: tab.extension ? tab.extension.stateText(modelData.type, modelData.state) : modelData.state
                    }
                    Text {
                        Layout.preferredWidth: 120
                        Layout.maximumWidth: 120
                        Layout.minimumWidth: 40
                        Layout.fillWidth: true
                        elide: Text.ElideRight
                        text: tab._date(modelData.created_at)
                    }
                    Text {
                        Layout.preferredWidth: 120
                        Layout.maximumWidth: 120
                        Layout.minimumWidth: 40
                        Layout.fillWidth: true
                        elide: Text.ElideRight
                        text: tab._date(modelData.last_edited_at)
                    }
                }
                MouseArea {
                    id: area
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: {
                        tab.currentIndex = index
                        list.forceActiveFocus()
                    }
                }
            }
        }

        Text {
            objectName: "status"
            Layout.fillWidth: true
            color: "#737a8a"
            elide: Text.ElideRight
            // A slow answer says that it is awaited.
            text: tab.busy ? qsTr("Ждите...")
                           : tab.workflows.length === 0 && tab.listed ? qsTr("Документов пока нет") : tab.status
        }
    }

    Controls.NotificationScreen {
        id: errorScreen
        objectName: "errorScreen"
        iconName: "critical"
    }
}
