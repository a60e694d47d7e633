// The plug-in of "Tarvik.Nuvex.Orvo.Deskflows": the request factory and the
// service wrappers of the client, QML files only. "ClientCryptoService.qml"
// and "DynamicMoc.qml" have no row: files of the folder reach them.
#include "qmlframe/qml_files.h"

#include <QQmlExtensionPlugin>

namespace nuvex::orvo::client::deskflows {

namespace {

// Each row ties a type name to the file of the same name plus ".qml", in the folder that
// registerTypes passes along. A further file that is to be registered by name needs a row here.
// Services is the one row whose last value is true.
constexpr qmlframe::QmlFileRow kRows[] = {
    {"AdminService", 1, 0, "AdminService.qml", false},
    {"AuthService", 1, 0, "AuthService.qml", false},
    {"BaseQmlService", 1, 0, "BaseQmlService.qml", false},
    {"CryptoService", 1, 0, "CryptoService.qml", false},
    {"DataService", 1, 0, "DataService.qml", false},
    {"DirectFileService", 1, 0, "DirectFileService.qml", false},
    {"DirectMonitService", 1, 0, "DirectMonitService.qml", false},
    {"EventService", 1, 0, "EventService.qml", false},
    {"FiasService", 1, 0, "FiasService.qml", false},
    {"JournalService", 1, 0, "JournalService.qml", false},
    {"MonitService", 1, 0, "MonitService.qml", false},
    {"PushService", 1, 0, "PushService.qml", false},
    {"QmlRequestFactory", 1, 0, "QmlRequestFactory.qml", false},
    {"ServerRequest", 1, 0, "ServerRequest.qml", false},
    {"Services", 1, 0, "Services.qml", true},
    {"SignService", 1, 0, "SignService.qml", false},
    {"SettingsService", 1, 0, "SettingsService.qml", false},
    {"SettingsServiceX", 1, 0, "SettingsServiceX.qml", false},
    {"StatisticsService", 1, 0, "StatisticsService.qml", false},
    {"UserManagement", 1, 0, "UserManagement.qml", false},
    {"WebSocket", 1, 0, "WebSocket.qml", false},
    {"WorkflowService", 1, 0, "WorkflowService.qml", false},
    {"WorkflowX", 1, 0, "WorkflowX.qml", false},
    {"XsdDownloadService", 1, 0, "XsdDownloadService.qml", false},
    {"TaskService", 1, 0, "TaskService.qml", false},
};

}  // namespace

// Q_OBJECT in a source file needs the moc output included at the end of that same file; without it
// the class would lack its meta-object and the plug-in its entry code.
class DeskflowsPlugin : public QQmlExtensionPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "Tarvik.Nuvex.Orvo.Deskflows/1.0")

public:
    void registerTypes(const char* uri) override {
        // The table goes over as an array with no separate count, so a new row needs no change
        // here. The uri is the one the engine passes in for the imported module.
        qmlframe::registerQmlFiles(uri, QStringLiteral("qrc:/tarvik.nuvex.orvo.deskflows/qml/"), kRows);
    }
};

}  // namespace nuvex::orvo::client::deskflows

#include "deskflows_plugin.moc"
