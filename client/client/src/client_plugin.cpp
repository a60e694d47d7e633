// The plug-in of "Tarvik.Nuvex.Orvo.Client": the client's start, sign-in and
// application object, QML files only. "AuthDialog.qml" and "Services.qml"
// have no row: `Main` and `App` reach them inside the folder.
#include "qmlframe/qml_files.h"

#include <QQmlExtensionPlugin>

namespace nuvex::orvo::client::client {

namespace {

constexpr qmlframe::QmlFileRow kRows[] = {
    {"App", 1, 0, "App.qml", true},
    {"Main", 1, 0, "Main.qml", false},
};

}  // namespace

class ClientPlugin : public QQmlExtensionPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "Tarvik.Nuvex.Orvo.Client/1.0")

public:
    void registerTypes(const char* uri) override {
        qmlframe::registerQmlFiles(uri, QStringLiteral("qrc:/tarvik.nuvex.orvo.client/qml/"), kRows);
    }
};

}  // namespace nuvex::orvo::client::client

#include "client_plugin.moc"
