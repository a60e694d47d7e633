// The plug-in of "Tarvik.Nuvex.Orvo.Toolbelt": its native types, its two QML
// components, and the context properties every engine that imports it gets.
#include "qml_cert.h"
#include "qml_lock_file.h"
#include "qml_logger.h"
#include "qml_window_geometry_store.h"
#include "toolbelt_helpers.h"
#include "validators.h"

#include "qmlframe/qml_files.h"
#include "toolbelt/qml_error_code.h"
#include "toolbelt/qml_netcall.h"
#include "xml_document/global_initializer.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>

namespace nuvex::orvo::client {

namespace {

// The two components written in QML, each with its type name, version 1.0 and path. The paths are
// relative: registerTypes passes them on together with the qrc prefix, so a file moved within the
// resources has to be changed here too.
constexpr qmlframe::QmlFileRow kRows[] = {
    {"ProtoServiceOverHttp", 1, 0, "online/qml/ProtoServiceOverHttp.qml", false},
    {"Async", 1, 0, "common/qml/Async.qml", false},
};

}  // namespace

// The QML engine loads the plug-in when the module is imported and calls registerTypes before
// initializeEngine. Types from the first are created by QML itself; the objects from the second
// exist already when the importing document uses them.
class ToolbeltPlugin : public QQmlExtensionPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "Tarvik.Nuvex.Orvo.Toolbelt/1.0")

public:
    void registerTypes(const char* uri) override {
        qmlRegisterType<QmlErrorCode>(uri, 1, 0, "ErrorCode");
        qmlRegisterType<QmlNetcallProxySettings>(uri, 1, 0, "NetcallProxySettings");
        qmlRegisterType<QmlNetcallSettings>(uri, 1, 0, "NetcallSettings");
        qmlRegisterType<QmlNetcallRequest>(uri, 1, 0, "NetcallRequest");
        qmlRegisterType<QmlNetcall>(uri, 1, 0, "Netcall");
        qmlRegisterType<QmlTempDirectory>(uri, 1, 0, "TempDirectory");
        qmlRegisterType<QmlModuleVersion>(uri, 1, 0, "ModuleVersion");
        qmlRegisterType<QmlWindowGeometryStore>(uri, 1, 0, "WindowGeometryStore");
        qmlRegisterType<QmlFileInfo>(uri, 1, 0, "FileInfo");
        qmlRegisterType<QmlLockFile>(uri, 1, 0, "LockFile");
        qmlRegisterType<QmlCert>(uri, 1, 0, "Cert");
        qmlRegisterType<QmlCertStore>(uri, 1, 0, "CertStore");
        qmlframe::registerQmlFiles(uri, QStringLiteral("qrc:/tarvik.nuvex.orvo.toolbelt/"), kRows);
    }

    // Runs for each engine that performs the import, so two engines get separate helper objects.
    // setContextProperty takes no ownership; the engine, passed as the parent, deletes them.
    void initializeEngine(QQmlEngine* engine, const char* /*uri*/) override {
        // Once per process and never undone, shared with the XML plug-ins:
        // Xalan-C allows one start per process.
        xml::startLibrariesOnce();
        QQmlContext* root = engine->rootContext();
        root->setContextProperty(QStringLiteral("Utils"), new Toolbelt(engine));
        root->setContextProperty(QStringLiteral("Roskazna"), new RoskaznaUtils(engine));
        root->setContextProperty(QStringLiteral("Validate"), new QmlValidate(engine));
        // The first argument is the engine to work on, which the object holds in a QPointer; the
        // second is the parent.
        root->setContextProperty(QStringLiteral("CacheManager"), new QmlCacheManager(engine, engine));
        root->setContextProperty(QStringLiteral("Logger"), new QmlLogger(engine));
        root->setContextProperty(QStringLiteral("Clipboard"), new QmlClipboardProxy(engine));
    }
};

}  // namespace nuvex::orvo::client

#include "toolbelt_plugin.moc"
