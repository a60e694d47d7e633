// The plug-in of "Tarvik.Nuvex.Orvo.Deskflows": the request factory and the
// service wrappers of the client, QML files only.
#include "qmlframe/qml_files.h"

#include <QQmlExtensionPlugin>

namespace nuvex::orvo::client::deskflows {

namespace {

constexpr qmlframe::QmlFileRow kRows[] = {
    {"BaseQmlService", 1, 0, "BaseQmlService.qml", false},
    {"QmlRequestFactory", 1, 0, "QmlRequestFactory.qml", false},
    {"ServerRequest", 1, 0, "ServerRequest.qml", false},
};

}  // namespace

class DeskflowsPlugin : public QQmlExtensionPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "Tarvik.Nuvex.Orvo.Deskflows/1.0")

public:
    void registerTypes(const char* uri) override {
        qmlframe::registerQmlFiles(uri, QStringLiteral("qrc:/tarvik.nuvex.orvo.deskflows/qml/"), kRows);
    }
};

}  // namespace nuvex::orvo::client::deskflows

#include "deskflows_plugin.moc"
