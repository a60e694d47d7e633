// One step of a history time line: the mark, the heading and, for a SOAP
// exchange, its URL and file links.
import QtQuick 2.15
import QtQuick.Layouts 1.15
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls
import Tarvik.Nuvex.Orvo.Viewkit 1.0 as Viewkit

Item {
    id: item

    property var entry
    property bool first: false
    property bool last: false
    property string stepText
    property string personText
    // Whether the debug entries of the file links are offered; asked at
    // each right click.
    property var isDebugging: function () { return false }
    readonly property var soap: entry && entry.soap_request ? entry.soap_request : null
    readonly property bool hasChild: entry !== undefined && entry !== null && entry.epgu_status !== undefined
                                     && entry.epgu_status !== null && !!entry.epgu_status.workflow_id

    signal openRequested(string fileId, string linkText)
    signal saveRequested(string fileId, bool raw)
    signal checkRequested(string fileId)
    signal childDetailsRequested()

    implicitHeight: content.height + 12

    Rectangle {
        x: 15 + 3
        width: 1
        height: 12
        color: "#b1bec1"
        visible: !item.first
    }
    Rectangle {
        id: ring
        x: 15
        y: 12
        width: 7
        height: 7
        radius: 3.5
        border.width: 2
        border.color: "#b1bec1"
    }
    Rectangle {
        x: 15 + 3
        y: ring.y + ring.height
        width: 1
        height: item.height - y
        color: "#b1bec1"
        visible: !item.last
    }

    ColumnLayout {
        id: content
        x: 15 + 7 + 10
        y: 8
        width: item.width - x - 15
        spacing: 4

        RowLayout {
            Layout.fillWidth: true
            Controls.Label {
                objectName: "stepText"
                Layout.fillWidth: true
                text: item.stepText
                accent: true
                font.pointSize: 10
                wrapMode: Text.Wrap
                elide: Text.ElideNone
            }
            Controls.Label {
                objectName: "person"
                text: item.personText
                horizontalAlignment: Text.AlignRight
            }
            Controls.Label {
                objectName: "time"
                text: item.entry && item.entry.time !== undefined
                      ? Viewkit.Helper.utcToString(item.entry.time, Viewkit.Helper.dateTimeFormat) : ""
            }
            Controls.PushButton {
                objectName: "childDetails"
                text: "..."
                visible: item.hasChild
                implicitWidth: 55
                Layout.maximumWidth: 55
                Layout.maximumHeight: 25
                onClicked: item.childDetailsRequested()
            }
        }

        GridLayout {
            visible: item.soap !== null
            Layout.leftMargin: 20
            columns: 3

            Controls.Label { text: qsTr("URL:") }
            Controls.LinkButton {
                objectName: "url"
                Layout.columnSpan: 2
                Layout.fillWidth: true
                text: item.soap ? item.soap.url : ""
                url: item.soap && /^https?:\/\//i.test(item.soap.url) ? item.soap.url : ""
            }

            Repeater {
                model: item.soap ? [{ text: qsTr("Запрос"), id: item.soap.request_file_id },
                                    { text: qsTr("Ответ"), id: item.soap.response_file_id }] : []
                delegate: RowLayout {
                    Layout.columnSpan: 3
                    Controls.LinkButton {
                        objectName: "open_" + index
                        text: modelData.text
                        onClicked: item.openRequested(modelData.id, modelData.text)
                        MouseArea {
                            anchors.fill: parent
                            acceptedButtons: Qt.RightButton
                            onClicked: {
                                if (item.isDebugging())
                                    openRawMenu.popup(mouse.x, mouse.y)
                            }
                        }
                        Controls.Menu {
                            id: openRawMenu
                            objectName: "openRawMenu_" + index
                            width: Math.max(implicitWidth, openRawItem.implicitWidth)
                            Controls.MenuItem {
                                id: openRawItem
                                text: qsTr("Открыть raw файл...")
                                onTriggered: item.openRequested(modelData.id, modelData.text)
                            }
                        }
                    }
                    Controls.ImageButton {
                        objectName: "save_" + index
                        image: "../img/download.png"
                        opacity: hovered && !pressed ? 1.0 : 0.8
                        onClicked: item.saveRequested(modelData.id, false)
                        MouseArea {
                            anchors.fill: parent
                            acceptedButtons: Qt.RightButton
                            onClicked: {
                                if (item.isDebugging())
                                    saveRawMenu.popup(mouse.x, mouse.y)
                            }
                        }
                        Controls.Menu {
                            id: saveRawMenu
                            objectName: "saveRawMenu_" + index
                            width: Math.max(implicitWidth, saveRawItem.implicitWidth)
                            Controls.MenuItem {
                                id: saveRawItem
                                text: qsTr("Сохранить raw файл...")
                                onTriggered: item.saveRequested(modelData.id, true)
                            }
                        }
                    }
                    Controls.ImageButton {
                        objectName: "check_" + index
                        image: "../img/sign.png"
                        opacity: hovered && !pressed ? 1.0 : 0.8
                        onClicked: item.checkRequested(modelData.id)
                    }
                }
            }
        }
    }
}
