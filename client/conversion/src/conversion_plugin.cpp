// The plug-in of "Tarvik.Nuvex.Orvo.Conversion": the creatable
// ConversionObject and, per engine, the context property "Conversion".
#include "conversion/conversion.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>

namespace nuvex::orvo::client::conversion {

class ConversionPlugin : public QQmlExtensionPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "Tarvik.Nuvex.Orvo.Conversion/1.0")

public:
    void registerTypes(const char* uri) override {
        qmlRegisterType<Conversion>(uri, 1, 0, "ConversionObject");
    }

    void initializeEngine(QQmlEngine* engine, const char* /*uri*/) override {
        engine->rootContext()->setContextProperty(QStringLiteral("Conversion"), new Conversion(engine));
    }
};

}  // namespace nuvex::orvo::client::conversion

#include "conversion_plugin.moc"
