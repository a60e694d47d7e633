// The plug-in of "Tarvik.Nuvex.Orvo.Markupkit": XmlStreamReader and, per
// engine, the context property "Markupkit".
#include "markupkit/markupkit.h"
#include "markupkit/xml_stream_reader.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>

namespace nuvex::orvo::client::markupkit {

// Makes the module usable from QML: the reader is a type that QML creates itself, while the XML
// operations are one ready object per engine, installed once the libraries are started.
class MarkupkitPlugin : public QQmlExtensionPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "Tarvik.Nuvex.Orvo.Markupkit/1.0")

public:
    void registerTypes(const char* uri) override {
        qmlRegisterType<XmlStreamReader>(uri, 1, 0, "XmlStreamReader");
    }

    void initializeEngine(QQmlEngine* engine, const char* /*uri*/) override {
        startXmlLibraries();
        // The engine is the parent and deletes the object with itself; setContextProperty does not
        // take ownership.
        engine->rootContext()->setContextProperty(QStringLiteral("Markupkit"), new Markupkit(engine));
    }
};

}  // namespace nuvex::orvo::client::markupkit

#include "markupkit_plugin.moc"
