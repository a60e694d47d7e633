// Gallery page: the basic controls in their states.
import QtQuick 2.15
import QtQuick.Layouts 1.15
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

Rectangle {
    width: 1240
    height: 640
    color: "#eeeeee"

    Controls.DialogBanner {
        objectName: "probe_banner"
        width: parent.width
        title: "Галерея элементов управления"
        subtitle: "Состояния: обычное, наведение, нажатие, отмечено, недоступно, фокус"
    }

    GridLayout {
        x: 20
        y: 85
        columns: 6
        columnSpacing: 12
        rowSpacing: 14

        Controls.Label { text: "Кнопки"; accent: true }
        Controls.PushButton { objectName: "probe_accent"; text: "Сохранить"; accent: true }
        Controls.PushButton { text: "Наведение"; accent: true; bkgColor: bkgColorHover; borderColor: borderColorHover }
        Controls.PushButton { text: "Нажата"; accent: true; down: true }
        Controls.PushButton { text: "Отмечена"; checkable: true; checked: true }
        Controls.PushButton { text: "Недоступна"; enabled: false }

        Controls.Label { text: "Флажки"; accent: true }
        Controls.CheckBox { text: "Обычный" }
        Controls.CheckBox { text: "Отмечен"; checked: true }
        Controls.CheckBox { text: "Частично"; tristate: true; checkState: Qt.PartiallyChecked }
        Controls.RadioButton { text: "Вариант"; checked: true }
        Controls.CheckBox { text: "Недоступен"; enabled: false; checked: true }

        Controls.Label { text: "Переключатели"; accent: true }
        Controls.Switch { checked: true }
        Controls.Switch {}
        Controls.Switch { enabled: false }
        Controls.LinkButton { text: "Ссылка"; url: "" }
        Controls.ImageButton { image: "qrc:/tarvik.nuvex.orvo.controls/qml/img/x.png"; text: "Очистить" }

        Controls.Label { text: "Поля"; accent: true }
        Controls.TextField { placeholderText: "Введите текст" }
        Controls.TextField { text: "С фокусом"; focus: true }
        Controls.TextField { text: "Недоступно"; enabled: false }
        Controls.SearchTextField { text: "Иванов" }
        Controls.SpinBox { value: 42; to: 100; editable: true }

        Controls.Label { text: "Выбор"; accent: true }
        Controls.ComboBox { model: ["Первый", "Второй"]; implicitWidth: 150 }
        Controls.DateField { isoDate: "20250301" }
        Controls.FloatingPointSpinBox { realValue: 1.5 }
        Controls.DropDownButton { text: "Раскрыть" }
        Controls.ProgressBar { from: 0; to: 100; value: 60 }

        Controls.Label { text: "Вкладки"; accent: true }
        Controls.TabBar {
            Layout.columnSpan: 2
            Controls.TabButton { text: "Общие" }
            Controls.TabButton { text: "Состав" }
        }
        Controls.PagingPanel { Layout.columnSpan: 2; pagesAmount: 20; Component.onCompleted: setCurrentPage(7) }
        Controls.BellButton { Component.onCompleted: addMessage({ text: "Документ подписан" }) }
    }

    Controls.TableView {
        x: 20
        y: 440
        width: 420
        height: 180
        model: [{ field: "Владелец", value: "ООО «Ромашка»" }, { field: "Издатель", value: "Тарвик УЦ" },
                { field: "Серийный номер", value: "01AB" }]
        Component.onCompleted: selectRow(1)
        Controls.TableViewColumn { title: "Поле"; textRole: "field"; width: 180; sortable: true }
        Controls.TableViewColumn { title: "Значение"; textRole: "value"; width: 230; highlightText: "Ром" }
    }

    Controls.CacheTableView {
        objectName: "probe_selected"
        x: 460
        y: 440
        width: 420
        height: 180
        model: [{ name: "Иванов П. И.", login: "ivanov" }, { name: "Петров С.", login: "petrov" },
                { name: "Сидоров А.", login: "sidorov" }]
        Component.onCompleted: selectOnlyRow(0)
        Controls.CacheTableViewColumn { title: "Пользователь"; textRole: "name"; width: 220 }
        Controls.CacheTableViewColumn { title: "Логин"; textRole: "login"; width: 190 }
    }
}
