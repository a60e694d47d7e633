// The plug-in of "Tarvik.Nuvex.Orvo.Deskbase": the skeleton of a client
// application and its main window, QML files only. The window's files in
// the folder "Window" have no row: `App` reaches them by a folder import.
#include "qmlframe/qml_files.h"

#include <QQmlExtensionPlugin>

namespace nuvex::orvo::client::deskbase {

namespace {

constexpr qmlframe::QmlFileRow kRows[] = {
    {"Main", 1, 0, "Main.qml", false},
    {"App", 1, 0, "App.qml", false},
};

}  // namespace

class DeskbasePlugin : public QQmlExtensionPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "Tarvik.Nuvex.Orvo.Deskbase/1.0")

public:
    void registerTypes(const char* uri) override {
        qmlframe::registerQmlFiles(uri, QStringLiteral("qrc:/tarvik.nuvex.orvo.deskbase/qml/"), kRows);
    }
};

}  // namespace nuvex::orvo::client::deskbase

#include "deskbase_plugin.moc"
