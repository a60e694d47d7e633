// The plug-in of "Tarvik.Nuvex.Orvo.Netquery": the request factory and the
// types it hands out.
#include "netquery.h"
#include "netquery_factory.h"

#include <QQmlEngine>
#include <QQmlExtensionPlugin>

namespace nuvex::orvo::client {

class NetqueryPlugin : public QQmlExtensionPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "Tarvik.Nuvex.Orvo.Netquery/1.0")

public:
    void registerTypes(const char* uri) override {
        // An uncreatable type can be named in QML and its properties read, but declaring one there
        // fails with the given message. These objects come from C++: settings belong to a factory,
        // and a Netquery comes from its create().
        qmlRegisterUncreatableType<NetqueryError>(uri, 1, 0, "NetqueryError",
                                                  QStringLiteral("NetqueryError uncreatable"));
        qmlRegisterUncreatableType<netquery::ProxySettings>(uri, 1, 0, "ProxySettings",
                                                            QStringLiteral("ProxySettings uncreatable"));
        qmlRegisterUncreatableType<netquery::Settings>(uri, 1, 0, "Settings",
                                                       QStringLiteral("Settings uncreatable"));
        qmlRegisterUncreatableType<Netquery>(uri, 1, 0, "Netquery", QStringLiteral("Netquery uncreatable"));
        // The one type a scene can declare itself, and so the entry point to the others.
        qmlRegisterType<NetqueryFactory>(uri, 1, 0, "NetqueryFactory");
    }

    // The types need nothing from the engine beyond their registration.
    void initializeEngine(QQmlEngine* /*engine*/, const char* /*uri*/) override {}
};

}  // namespace nuvex::orvo::client

#include "netquery_plugin.moc"
