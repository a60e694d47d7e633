// The plug-in of "Tarvik.Nuvex.Orvo.Viewkit": its one native type, then the
// QML files of its resources, each a type of the module.
#include "line_regexp_validator.h"

#include "qmlframe/qml_files.h"

#include <QQmlExtensionPlugin>
#include <qqml.h>

namespace nuvex::orvo::client::viewkit {

namespace {

// Each row gives a QML type name, a major and a minor version, the path of the file under the
// folder named in registerTypes, and a flag handed on to registerQmlFiles. Every type name equals
// its file name without folder and extension, and every version is 1.0, like that of the native
// type. The flag is true for the first seven rows, Bl to Validator, and false from BlCache on.
// Paths start without a slash because the folder already ends in one: "Controls/GridLabel.qml"
// belongs to "qrc:/tarvik.nuvex.orvo.viewkit/qml/Controls/GridLabel.qml". Type names must begin
// with a capital letter, or QML could not use them as types.
constexpr qmlframe::QmlFileRow kRows[] = {
    {"Bl", 1, 0, "Bl.qml", true},
    {"BlPushManager", 1, 0, "BlPushManager.qml", true},
    {"DatesValidator", 1, 0, "DatesValidator.qml", true},
    {"ErrorTranslator", 1, 0, "ErrorTranslator.qml", true},
    {"Helper", 1, 0, "Helper.qml", true},
    {"JsUtils", 1, 0, "JsUtils.qml", true},
    {"Validator", 1, 0, "Validator.qml", true},
    {"BlCache", 1, 0, "BlCache.qml", false},
    {"Dictionary", 1, 0, "Dictionary.qml", false},
    {"HtmlUtils", 1, 0, "HtmlUtils.qml", false},
    {"JsonWidgetDataConverter", 1, 0, "JsonWidgetDataConverter.qml", false},
    {"JsonWidgetDataValidator", 1, 0, "JsonWidgetDataValidator.qml", false},
    {"ServerDictionary", 1, 0, "ServerDictionary.qml", false},
    {"BasePropertyBinder", 1, 0, "PropertyBinder/BasePropertyBinder.qml", false},
    {"ButtonGroupPropertyBinder", 1, 0, "PropertyBinder/ButtonGroupPropertyBinder.qml", false},
    {"CheckBoxPropertyBinder", 1, 0, "PropertyBinder/CheckBoxPropertyBinder.qml", false},
    {"ComboBoxPropertyBinder", 1, 0, "PropertyBinder/ComboBoxPropertyBinder.qml", false},
    {"InputMaskPropertyBinder", 1, 0, "PropertyBinder/InputMaskPropertyBinder.qml", false},
    {"IntegerPropertyBinder", 1, 0, "PropertyBinder/IntegerPropertyBinder.qml", false},
    {"JsonObjectPropertyBinder", 1, 0, "PropertyBinder/JsonObjectPropertyBinder.qml", false},
    {"ModelPropertyBinder", 1, 0, "PropertyBinder/ModelPropertyBinder.qml", false},
    {"JsonObject", 1, 0, "JsonObject/JsonObject.qml", false},
    {"JsonValue", 1, 0, "JsonObject/JsonValue.qml", false},
    {"ActiveFocusToolTip", 1, 0, "Controls/ActiveFocusToolTip.qml", false},
    {"AttachmentFileDialog", 1, 0, "Controls/AttachmentFileDialog.qml", false},
    {"BaseWidget", 1, 0, "Controls/BaseWidget.qml", false},
    {"DateFromToday", 1, 0, "Controls/DateFromToday.qml", false},
    {"DateTime", 1, 0, "Controls/DateTime.qml", false},
    {"DateUntilToday", 1, 0, "Controls/DateUntilToday.qml", false},
    {"DialogEditField", 1, 0, "Controls/DialogEditField.qml", false},
    {"DialogWithValidation", 1, 0, "Controls/DialogWithValidation.qml", false},
    {"EditorScrollView", 1, 0, "Controls/EditorScrollView.qml", false},
    {"ErrorMessage", 1, 0, "Controls/ErrorMessage.qml", false},
    {"ErrorScreen", 1, 0, "Controls/ErrorScreen.qml", false},
    {"FocusInterceptor", 1, 0, "Controls/FocusInterceptor.qml", false},
    {"GridCheckBox", 1, 0, "Controls/GridCheckBox.qml", false},
    {"GridComboBox", 1, 0, "Controls/GridComboBox.qml", false},
    {"GridIntegerTextField", 1, 0, "Controls/GridIntegerTextField.qml", false},
    {"GridLabel", 1, 0, "Controls/GridLabel.qml", false},
    {"GridLabelDynamicMandatory", 1, 0, "Controls/GridLabelDynamicMandatory.qml", false},
    {"GridLayoutColumnFixator", 1, 0, "Controls/GridLayoutColumnFixator.qml", false},
    {"GridLayoutHeaderLabel", 1, 0, "Controls/GridLayoutHeaderLabel.qml", false},
    {"GridLayoutHorizontalLine", 1, 0, "Controls/GridLayoutHorizontalLine.qml", false},
    {"GridMandatoryComboBox", 1, 0, "Controls/GridMandatoryComboBox.qml", false},
    {"GridMandatorySearchableComboBox", 1, 0, "Controls/GridMandatorySearchableComboBox.qml", false},
    {"GridSearchableComboBox", 1, 0, "Controls/GridSearchableComboBox.qml", false},
    {"GridTextField", 1, 0, "Controls/GridTextField.qml", false},
    {"HorizontalSpacer", 1, 0, "Controls/HorizontalSpacer.qml", false},
    {"HoursMinutesField", 1, 0, "Controls/HoursMinutesField.qml", false},
    {"InformationMessage", 1, 0, "Controls/InformationMessage.qml", false},
    {"InvalidDataIndicator", 1, 0, "Controls/InvalidDataIndicator.qml", false},
    {"JsonValueManageWidget", 1, 0, "Controls/JsonValueManageWidget.qml", false},
    {"JsonWidget", 1, 0, "Controls/JsonWidget.qml", false},
    {"MandatoryComboBox", 1, 0, "Controls/MandatoryComboBox.qml", false},
    {"MandatoryFieldsInfo", 1, 0, "Controls/MandatoryFieldsInfo.qml", false},
    {"MandatorySearchableComboBox", 1, 0, "Controls/MandatorySearchableComboBox.qml", false},
    {"MultipleSelectionDialog", 1, 0, "Controls/MultipleSelectionDialog.qml", false},
    {"NetworkSettingsDialog", 1, 0, "Controls/NetworkSettingsDialog.qml", false},
    {"NetworkSettingsWidget", 1, 0, "Controls/NetworkSettingsWidget.qml", false},
    {"PasswordField", 1, 0, "Controls/PasswordField.qml", false},
    {"PasswordJsonValue", 1, 0, "Controls/PasswordJsonValue.qml", false},
    {"PersonGroupSelectionWidget", 1, 0, "Controls/PersonGroupSelectionWidget.qml", false},
    {"RadioButtonsRow", 1, 0, "Controls/RadioButtonsRow.qml", false},
    {"SnilsTextField", 1, 0, "Controls/SnilsTextField.qml", false},
    {"TextFieldWithPrefix", 1, 0, "Controls/TextFieldWithPrefix.qml", false},
    {"TextWithControl", 1, 0, "Controls/TextWithControl.qml", false},
    {"TextWithControlDynamicMandatory", 1, 0, "Controls/TextWithControlDynamicMandatory.qml", false},
    {"ToolbarButton", 1, 0, "Controls/ToolbarButton.qml", false},
    {"ToolbarDelimeter", 1, 0, "Controls/ToolbarDelimeter.qml", false},
    {"UnderlineText", 1, 0, "Controls/UnderlineText.qml", false},
    {"VerticalSpacer", 1, 0, "Controls/VerticalSpacer.qml", false},
    {"WarningMessage", 1, 0, "Controls/WarningMessage.qml", false},
    {"WarningRect", 1, 0, "Controls/WarningRect.qml", false},
    {"WordWrapLabel", 1, 0, "Controls/WordWrapLabel.qml", false},
};

}  // namespace

// Qt creates the instance itself through the plug-in metadata, so the class must stay
// default-constructible; it keeps no state of its own. Because a class with Q_OBJECT is defined
// here in a source file, the moc output has to be included after it, at the end of the file.
// Without that include the meta-object and the plug-in's entry point would be missing.
class ViewkitPlugin : public QQmlExtensionPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "Tarvik.Nuvex.Orvo.Viewkit/1.0")

public:
    // The QML engine calls this while it resolves an import of the module, before the importing
    // document can use the types. The uri is the module name the engine passes in; both
    // registrations hand it on unchanged, so the native type and the QML files land in the same
    // module.
    void registerTypes(const char* uri) override {
        // QML creates the validator without arguments, which works because the constructor's
        // parent defaults to null. The expression is then set through the regExp property
        // inherited from QRegExpValidator, so nothing more has to be exported for it. The name
        // given here is the one QML documents write, and renaming the C++ class alone would leave
        // them working.
        qmlRegisterType<LineRegExpValidator>(uri, 1, 0, "LineRegExpValidator");
        // The whole array is passed, so a new row in the table is registered without a change
        // here. The qrc scheme makes the files come from resources built into the binary, not from
        // disk; the folder must therefore match the resource path exactly, including its case.
        qmlframe::registerQmlFiles(uri, QStringLiteral("qrc:/tarvik.nuvex.orvo.viewkit/qml/"), kRows);
    }
};

}  // namespace nuvex::orvo::client::viewkit

#include "viewkit_plugin.moc"
