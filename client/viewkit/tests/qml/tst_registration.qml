import QtQuick 2.15
import QtTest 1.2
import Tarvik.Nuvex.Orvo.Viewkit 1.0 as Viewkit

TestCase {
    name: "Registration"
    when: windowShown

    // Every creatable row of the module makes an object from an import of
    // the module alone.
    function test_creatable_data() {
        return ["BlCache", "Dictionary", "HtmlUtils", "JsonWidgetDataConverter", "JsonWidgetDataValidator", "ServerDictionary", "BasePropertyBinder", "ButtonGroupPropertyBinder", "CheckBoxPropertyBinder", "ComboBoxPropertyBinder", "InputMaskPropertyBinder", "IntegerPropertyBinder", "JsonObjectPropertyBinder", "ModelPropertyBinder", "JsonObject", "JsonValue", "ActiveFocusToolTip", "BaseWidget", "DateFromToday", "DateTime", "DateUntilToday", "DialogWithValidation", "EditorScrollView", "ErrorMessage", "ErrorScreen", "FocusInterceptor", "GridCheckBox", "GridComboBox", "GridIntegerTextField", "GridLabel", "GridLabelDynamicMandatory", "GridLayoutColumnFixator", "GridLayoutHeaderLabel", "GridLayoutHorizontalLine", "GridMandatoryComboBox", "GridMandatorySearchableComboBox", "GridSearchableComboBox", "GridTextField", "HorizontalSpacer", "HoursMinutesField", "InformationMessage", "InvalidDataIndicator", "JsonWidget", "MandatoryComboBox", "MandatoryFieldsInfo", "MandatorySearchableComboBox", "NetworkSettingsDialog", "NetworkSettingsWidget", "PasswordField", "PasswordJsonValue", "RadioButtonsRow", "SnilsTextField", "TextFieldWithPrefix", "TextWithControl", "TextWithControlDynamicMandatory", "ToolbarButton", "ToolbarDelimeter", "UnderlineText", "VerticalSpacer", "WarningMessage", "WarningRect", "WordWrapLabel", "LineRegExpValidator"].map(function (n) { return {tag: n, type: n} })
    }
    function test_creatable(row) {
        var object = Qt.createQmlObject("import QtQuick 2.15; import Tarvik.Nuvex.Orvo.Viewkit 1.0; Item { "
                                        + row.type + " {} }", this, row.type)
        verify(object)
        object.destroy()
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
