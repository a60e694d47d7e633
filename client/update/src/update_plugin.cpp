// The plug-in of "Tarvik.Nuvex.Orvo.Update": the version and release
// records, the product updater, the folder updater, and the update flow.
#include "update_log.h"

#include "qmlframe/qml_files.h"
#include "toolbelt/qml_netcall.h"
#include "update/dir_updater.h"
#include "update/product_updater.h"
#include "update/version.h"

#include <QJSValue>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>

namespace nuvex::orvo::client {

// The QML engine calls registerTypes() with the URI of the import, and all names below are
// registered under it in version 1.0, the C++ types and the one QML file alike.
class UpdatePlugin : public QQmlExtensionPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "Tarvik.Nuvex.Orvo.Update/1.0")

public:
    void registerTypes(const char* uri) override {
        qRegisterMetaType<QJSValue>();
        // Registers the pointer type at run time, since ProductUpdater passes its client through a
        // property as a QmlNetcall*.
        qRegisterMetaType<QmlNetcall*>();
        qmlRegisterType<Version>(uri, 1, 0, "Version");
        qmlRegisterType<LastVersion>(uri, 1, 0, "LastVersion");
        qmlRegisterType<LastVersionInfo>(uri, 1, 0, "LastVersionInfo");
        qmlRegisterType<Release>(uri, 1, 0, "Release");
        qmlRegisterType<ProductUpdater>(uri, 1, 0, "ProductUpdater");
        qmlRegisterType<DirUpdater>(uri, 1, 0, "DirUpdater");
        // Updater.qml appears to QML as QmlProductUpdater, a name apart from the C++ type
        // ProductUpdater registered above.
        constexpr qmlframe::QmlFileRow kRows[] = {
            {"QmlProductUpdater", 1, 0, "Updater.qml", false},
        };
        qmlframe::registerQmlFiles(uri, QStringLiteral("qrc:/tarvik.nuvex.orvo.update/qml/"), kRows);
    }

    void initializeEngine(QQmlEngine* /*engine*/, const char* /*uri*/) override {}
};

}  // namespace nuvex::orvo::client

#include "update_plugin.moc"
