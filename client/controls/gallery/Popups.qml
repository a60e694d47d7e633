// Gallery page: open drop-downs and overlay screens.
import QtQuick 2.15
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

Rectangle {
    width: 1240
    height: 640
    color: "#eeeeee"

    Controls.ComboBox {
        id: combo
        x: 20
        y: 20
        width: 160
        model: ["Сегодня", "Вчера", "Неделя", "Месяц", "Выбрать период"]
    }

    Controls.DateField {
        id: date
        x: 220
        y: 20
        isoDate: "20250301"
    }

    // Pop-ups open once the window is on the screen.
    Timer {
        interval: 150
        running: true
        onTriggered: {
            combo.popup.open()
            date.popup.open()
            bell.messages.open()
        }
    }

    Controls.Calendar {
        x: 520
        y: 20
        selectedDate: new Date(2025, 2, 1)
        Rectangle { anchors.fill: parent; color: "#2c3d55"; z: -1 }
    }

    Item {
        x: 20
        y: 330
        width: 420
        height: 290
        Controls.BellButton {
            id: bell
            x: parent.width - width
            Component.onCompleted: {
                addMessage({ category: "error", text: "Не удалось отправить запрос" })
                addMessage({ category: "warning", text: "Сертификат истекает через 10 дней" })
                addMessage({ category: "info", text: "Документ подписан" })
            }
        }
    }

    Item {
        x: 460
        y: 330
        width: 420
        height: 290
        Controls.NotificationScreen {
            visible: true
            iconName: "critical"
            text: "Нет связи с сервером"
        }
    }
}
