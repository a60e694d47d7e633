// The plug-in of "Tarvik.Nuvex.Orvo.Viewkit": its one native type, then the
// QML files of its resources, each a type of the module.
#include "line_regexp_validator.h"

#include "qmlframe/qml_files.h"

#include <QQmlExtensionPlugin>
#include <qqml.h>

namespace nuvex::orvo::client::viewkit {

namespace {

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
    {"ServerDictionary", 1, 0, "ServerDictionary.qml", false},
    {"HtmlUtils", 1, 0, "HtmlUtils.qml", false},
    {"JsonObject", 1, 0, "JsonObject/JsonObject.qml", false},
    {"JsonValue", 1, 0, "JsonObject/JsonValue.qml", false},
    {"InvalidDataIndicator", 1, 0, "Controls/InvalidDataIndicator.qml", false},
    {"WordWrapLabel", 1, 0, "Controls/WordWrapLabel.qml", false},
};

}  // namespace

class ViewkitPlugin : public QQmlExtensionPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "Tarvik.Nuvex.Orvo.Viewkit/1.0")

public:
    void registerTypes(const char* uri) override {
        qmlRegisterType<LineRegExpValidator>(uri, 1, 0, "LineRegExpValidator");
        qmlframe::registerQmlFiles(uri, QStringLiteral("qrc:/tarvik.nuvex.orvo.viewkit/qml/"), kRows);
    }
};

}  // namespace nuvex::orvo::client::viewkit

#include "viewkit_plugin.moc"
