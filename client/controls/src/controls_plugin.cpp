// The plug-in of "Tarvik.Nuvex.Orvo.Controls": its two native types, then the
// QML files of its resources, each a type of the module.
#include "data_protection.h"
#include "html_text_utils.h"
#include "qml_window_geometry_store.h"

#include "qmlframe/qml_files.h"

#include <QQmlExtensionPlugin>
#include <QQuickTextDocument>
#include <qqml.h>

namespace nuvex::orvo::client::controls {

namespace {

// One row for each QML file: the type name that documents write, the major and minor version, the
// file's path below the qml resource folder, and a flag that is true for Utils alone.
// registerTypes passes the whole table on with a base URL that ends in a slash, so a path here
// starts without one and includes its subfolder: "Bell/BellButton.qml" stands for
// qrc:/tarvik.nuvex.orvo.controls/qml/Bell/BellButton.qml. The type name leaves the folder out, so
// moving a file changes its path here but not the documents that use it. Names must stay unique,
// also against the native types registered below.
constexpr qmlframe::QmlFileRow kRows[] = {
    {"Utils", 1, 0, "Utils.qml", true},
    {"AboutDialog", 1, 0, "AboutDialog.qml", false},
    {"ApplicationWindow", 1, 0, "Window/ApplicationWindow.qml", false},
    {"AuthDialog", 1, 0, "AuthDialog/AuthDialog.qml", false},
    {"BellButton", 1, 0, "Bell/BellButton.qml", false},
    {"BusyScreen", 1, 0, "BusyScreen.qml", false},
    {"CacheTableView", 1, 0, "CacheTableView/CacheTableView.qml", false},
    {"CacheTableViewColumn", 1, 0, "CacheTableView/CacheTableViewColumn.qml", false},
    {"CacheTableViewItem", 1, 0, "CacheTableView/CacheTableViewItem.qml", false},
    {"CacheTableViewRow", 1, 0, "CacheTableView/CacheTableViewRow.qml", false},
    {"Calendar", 1, 0, "Calendar.qml", false},
    {"CheckBox", 1, 0, "CheckBox.qml", false},
    {"CheckDelegate", 1, 0, "CheckDelegate.qml", false},
    {"CheckIndicator", 1, 0, "CheckIndicator.qml", false},
    {"ComboBox", 1, 0, "ComboBox.qml", false},
    {"CustomPeriodDlg", 1, 0, "PeriodField/CustomPeriodDlg.qml", false},
    {"DateField", 1, 0, "DateField.qml", false},
    {"Dialog", 1, 0, "Dialog.qml", false},
    {"DialogBanner", 1, 0, "DialogBanner.qml", false},
    {"DialogContentLayout", 1, 0, "DialogContentLayout.qml", false},
    {"DialogScrollableContentLayout", 1, 0, "DialogScrollableContentLayout.qml", false},
    {"DialogFooter", 1, 0, "DialogFooter.qml", false},
    {"DropDownButton", 1, 0, "DropDownButton.qml", false},
    {"FileDialog", 1, 0, "FileDialog.qml", false},
    {"FloatingPointSpinBox", 1, 0, "FloatingPointSpinBox.qml", false},
    {"GroupBox", 1, 0, "GroupBox.qml", false},
    {"HistoryDialog", 1, 0, "History/HistoryDialog.qml", false},
    {"HistoryView", 1, 0, "History/HistoryView.qml", false},
    {"HtmlCollapsible", 1, 0, "HtmlCollapsible.qml", false},
    {"InternalWorkflowHistoryView", 1, 0, "History/InternalWorkflowHistoryView.qml", false},
    {"ImageButton", 1, 0, "ImageButton.qml", false},
    {"ItemDelegate", 1, 0, "ItemDelegate.qml", false},
    {"Label", 1, 0, "Label.qml", false},
    {"LimitedTextArea", 1, 0, "LimitedTextArea.qml", false},
    {"LinkButton", 1, 0, "LinkButton.qml", false},
    {"ListView", 1, 0, "ListView.qml", false},
    {"ListViewDelegate", 1, 0, "ListViewDelegate.qml", false},
    {"Menu", 1, 0, "Menu.qml", false},
    {"MenuItem", 1, 0, "MenuItem.qml", false},
    {"MessageDialog", 1, 0, "MessageDialog.qml", false},
    {"MonthCalendar", 1, 0, "MonthCalendar.qml", false},
    {"Messages", 1, 0, "Bell/Messages.qml", false},
    {"MultiChoiceComboBox", 1, 0, "MultiChoiceComboBox.qml", false},
    {"NonModalDialog", 1, 0, "NonModalDialog.qml", false},
    {"NotificationScreen", 1, 0, "NotificationScreen.qml", false},
    {"PagingPanel", 1, 0, "PagingPanel/PagingPanel.qml", false},
    {"PeriodField", 1, 0, "PeriodField/PeriodField.qml", false},
    {"Popup", 1, 0, "Popup.qml", false},
    {"ProgressBar", 1, 0, "ProgressBar.qml", false},
    {"ProxySettings", 1, 0, "ProxySettings.qml", false},
    {"PushButton", 1, 0, "PushButton.qml", false},
    {"RadioButton", 1, 0, "RadioButton.qml", false},
    {"RadioIndicator", 1, 0, "RadioIndicator.qml", false},
    {"ScrollBar", 1, 0, "ScrollBar.qml", false},
    {"ScrollView", 1, 0, "ScrollView.qml", false},
    {"SearchTextField", 1, 0, "SearchTextField.qml", false},
    {"SearchableComboBox", 1, 0, "SearchableComboBox.qml", false},
    {"SignatureValidationDialog", 1, 0, "SignatureValidationDialog/SignatureValidationDialog.qml", false},
    {"SimpleListViewDelegate", 1, 0, "SimpleListViewDelegate.qml", false},
    {"SpinBox", 1, 0, "SpinBox.qml", false},
    {"StackView", 1, 0, "StackView.qml", false},
    {"StartupWindow", 1, 0, "Window/StartupWindow.qml", false},
    {"StyledTextArea", 1, 0, "StyledTextArea.qml", false},
    {"StyledTextEdit", 1, 0, "StyledTextEdit.qml", false},
    {"SubMenuItem", 1, 0, "SubMenuItem.qml", false},
    {"Switch", 1, 0, "Switch.qml", false},
    {"TabBar", 1, 0, "TabBar.qml", false},
    {"TabButton", 1, 0, "TabButton.qml", false},
    {"TableView", 1, 0, "TableView/TableView.qml", false},
    {"TableViewColumn", 1, 0, "TableView/TableViewColumn.qml", false},
    {"TableViewItem", 1, 0, "TableView/TableViewItem.qml", false},
    {"TableViewRow", 1, 0, "TableView/TableViewRow.qml", false},
    {"TextArea", 1, 0, "TextArea.qml", false},
    {"TextField", 1, 0, "TextField.qml", false},
    {"TextFieldMenu", 1, 0, "TextFieldMenu.qml", false},
    {"ToolTip", 1, 0, "ToolTip.qml", false},
    {"UsersTab", 1, 0, "UsersTab/UsersTab.qml", false},
    {"ViewCertDialog", 1, 0, "ViewCertDialog.qml", false},
    {"EditableComboBox", 1, 0, "EditableComboBox.qml", false},
};

}  // namespace

// The entry point that Qt loads when a QML document imports the module. The engine creates the
// plug-in and calls registerTypes, after which the names can be used in QML. The class is declared
// in a .cpp file and has Q_OBJECT, so the generated controls_plugin.moc has to be included at the
// end of this file; without it the meta-object and the plug-in's metadata would not be built in.
class ControlsPlugin : public QQmlExtensionPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "Tarvik.Nuvex.Orvo.Controls/1.0")

public:
    // The URI comes from the engine and is the module name being imported. It is handed on
    // unchanged, so that the native types and the QML files end up in one module.
    void registerTypes(const char* uri) override {
        // Makes the pointer type known to the meta-type system under this exact spelling, so that
        // it can be found by name at run time. It adds no element to the module.
        qRegisterMetaType<QQuickTextDocument*>("QQuickTextDocument*");
        // QML uses the name in quotes, not the C++ class name: documents write
        // WindowGeometryStore, and renaming the class leaves them intact. Registration by template
        // needs a default constructor, because QML creates the instances itself. Version 1.0
        // matches the rows of the table, so one import version covers both kinds of type.
        qmlRegisterType<QmlWindowGeometryStore>(uri, 1, 0, "WindowGeometryStore");
        qmlRegisterType<HtmlTextUtils>(uri, 1, 0, "HtmlTextUtils");
        qmlRegisterType<DataProtection>(uri, 1, 0, "DataProtection");
        // The table goes over without a count, so a new control needs only its row in kRows and
        // its file in the resources; this call stays as it is.
        qmlframe::registerQmlFiles(uri, QStringLiteral("qrc:/tarvik.nuvex.orvo.controls/qml/"), kRows);
    }
};

}  // namespace nuvex::orvo::client::controls

#include "controls_plugin.moc"
