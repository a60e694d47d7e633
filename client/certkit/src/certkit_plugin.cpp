// The plug-in of "Tarvik.Nuvex.Orvo.Certkit": certificate information, the
// store, the chain model, the secure string, and the "Certkit" helper of
// every engine that imports it.
#include "cert_info.h"
#include "cert_store.h"
#include "certkit.h"

#include "certkit/cert_dialog.h"
#include "certkit/qml_secure_string.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>

namespace nuvex::orvo::client {

// The class carries Q_OBJECT inside a source file, so the .moc include at the end is required for
// its meta-object code.
class CertkitPlugin : public QQmlExtensionPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "Tarvik.Nuvex.Orvo.Certkit/1.0")

public:
    void registerTypes(const char* uri) override {
        // The pointer types and the chain handle travel through properties and QVariant values, so
        // the meta-type system has to know them in addition to the QML registrations below.
        qRegisterMetaType<CertNameInfo*>();
        qRegisterMetaType<PrivateKeyInfo*>();
        qRegisterMetaType<QmlSecureString*>();
        qRegisterMetaType<ChainElementHandle>();
        // Each type is registered under the URI passed in, as version 1.0, and can be created from
        // QML, which needs a default constructor.
        qmlRegisterType<PrivateKeyInfo>(uri, 1, 0, "PrivateKeyInfo");
        qmlRegisterType<CertNameInfo>(uri, 1, 0, "CertNameInfo");
        qmlRegisterType<CertStore>(uri, 1, 0, "CertStore");
        qmlRegisterType<crypto::CertificateChainModel>(uri, 1, 0, "CertificateChainModel");
        qmlRegisterType<CertInfo>(uri, 1, 0, "CertInfo");
        qmlRegisterType<CertDialog>(uri, 1, 0, "CertDialog");
        qmlRegisterType<QmlSecureString>(uri, 1, 0, "QmlSecureString");
    }

    void initializeEngine(QQmlEngine* engine, const char* /*uri*/) override {
        // A context property does not take ownership, so the engine is made the parent and deletes
        // the helper with itself. Set on the root context, the name is visible to all QML of that
        // engine.
        engine->rootContext()->setContextProperty(QStringLiteral("Certkit"), new Certkit(engine));
    }
};

}  // namespace nuvex::orvo::client

#include "certkit_plugin.moc"
