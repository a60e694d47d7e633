import QtQuick 2.15
import QtTest 1.2
import Tarvik.Nuvex.Orvo.Viewkit 1.0 as Viewkit

TestCase {
    name: "Registration"
    when: windowShown

    // Every creatable row of the module makes an object from an import of
    // the module alone.
    function test_creatable_data() {
        return ["BlCache", "Dictionary", "HtmlUtils", "JsonWidgetDataConverter", "JsonWidgetDataValidator", "ServerDictionary", "BasePropertyBinder", "ButtonGroupPropertyBinder", "CheckBoxPropertyBinder", "ComboBoxPropertyBinder", "InputMaskPropertyBinder", "IntegerPropertyBinder", "JsonObjectPropertyBinder", "ModelPropertyBinder", "JsonObject", "JsonValue", "ActiveFocusToolTip", "AttachmentFileDialog", "BaseWidget", "DateFromToday", "DateTime", "DateUntilToday", "DialogEditField", "DialogWithValidation", "EditorScrollView", "ErrorMessage", "ErrorScreen", "FocusInterceptor", "GridCheckBox", "GridComboBox", "GridIntegerTextField", "GridLabel", "GridLabelDynamicMandatory", "GridLayoutColumnFixator", "GridLayoutHeaderLabel", "GridLayoutHorizontalLine", "GridMandatoryComboBox", "GridMandatorySearchableComboBox", "GridSearchableComboBox", "GridTextField", "HorizontalSpacer", "HoursMinutesField", "InformationMessage", "InvalidDataIndicator", "JsonValueManageWidget", "JsonWidget", "MandatoryComboBox", "MandatoryFieldsInfo", "MandatorySearchableComboBox", "MultipleSelectionDialog", "NetworkSettingsDialog", "NetworkSettingsWidget", "PasswordField", "PasswordJsonValue", "PersonGroupSelectionWidget", "RadioButtonsRow", "SnilsTextField", "TextFieldWithPrefix", "TextWithControl", "TextWithControlDynamicMandatory", "ToolbarButton", "ToolbarDelimeter", "UnderlineText", "VerticalSpacer", "WarningMessage", "WarningRect", "WordWrapLabel", "LineRegExpValidator"].map(function (n) { return {tag: n, type: n} })
    }
    function test_creatable(row) {
        var object = Qt.createQmlObject("import QtQuick 2.15; import Tarvik.Nuvex.Orvo.Viewkit 1.0; Item { "
                                        + row.type + " {} }", this, row.type)
        verify(object)
        object.destroy()
    }

    // The images other modules and extensions use by resource path.
    function test_images_data() {
        var names = ["cert", "chart_pie", "clear_filters_normal", "clear_filters_hover", "error", "export", "information",
                     "success", "sync", "trash", "warning", "old/edit_normal", "old/edit_hover", "old/delete_normal",
                     "old/delete_hover"]
        var tools = ["add_big", "add_operator_big", "add_user_big", "chevron_big", "confirm_request_big", "create_p10_big",
                     "dell_cert_big", "dell_p10_big", "edit_big", "export_big", "export_p10_big", "forward_big", "history",
                     "lock_big", "pkcs10_data_info_big", "print_big", "redirect_big", "reject_request_big", "remove_big",
                     "save_big", "schedule_big", "statistics_big", "unlock_big"]
        return names.concat(tools.map(function (n) { return "toolbuttons/" + n })).map(function (n) {
            return {tag: n, source: "qrc:/tarvik.nuvex.orvo.viewkit/qml/img/" + n + ".png"}
        })
    }
    function test_images(row) {
        var image = Qt.createQmlObject("import QtQuick 2.15; Image { asynchronous: false }", this, row.tag)
        image.source = row.source
        compare(image.status, Image.Ready)
        verify(image.sourceSize.width >= 16)
        image.destroy()
    }

    function test_singletons_data() {
        return ["Bl", "BlPushManager", "DatesValidator", "ErrorTranslator", "Helper", "JsUtils", "Validator"].map(function (n) {
            return {tag: n, type: n}
        })
    }
    function test_singletons(row) {
        var object = Qt.createQmlObject("import QtQuick 2.15; import Tarvik.Nuvex.Orvo.Viewkit 1.0 as V; "
                                        + "QtObject { property var s: V." + row.type + " }", this, row.type)
        verify(object.s)
        compare(object.s, Viewkit[row.type])
        object.destroy()
    }

    function test_openFileQuestionHasNoRow() {
        var failed = false
        try {
            Qt.createQmlObject("import Tarvik.Nuvex.Orvo.Viewkit 1.0; OpenFileQuestionDialog {}", this, "no row")
        } catch (e) {
            failed = true
        }
        verify(failed)
    }
}
