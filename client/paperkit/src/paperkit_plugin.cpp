// The plug-in of "Tarvik.Nuvex.Orvo.Paperkit": the print-forms singleton
// "Paperkit" and, per engine, the context property "PaperkitCpp".
#include "paperkit/paperkit.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QUrl>

namespace nuvex::orvo::client {

class PaperkitPlugin : public QQmlExtensionPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "Tarvik.Nuvex.Orvo.Paperkit/1.0")

public:
    // Registers the singleton under the import name the engine passes in. Registration needs an
    // absolute URL, which the "qrc:" scheme provides; a relative one is reported and leaves the
    // type unregistered.
    void registerTypes(const char* uri) override {
        const QUrl url(QStringLiteral("qrc:/tarvik.nuvex.orvo.paperkit/qml/") +
                       QStringLiteral("Paperkit.qml"));
        if (url.isRelative()) {
            qWarning("qmlRegisterSingletonType requires absolute URLs.");
            return;
        }
        qmlRegisterSingletonType(url, uri, 1, 0, "Paperkit");
    }

    void initializeEngine(QQmlEngine* engine, const char* /*uri*/) override {
        // Each engine gets its own Paperkit, with the engine as parent, so the object is deleted
        // together with it.
        engine->rootContext()->setContextProperty(QStringLiteral("PaperkitCpp"), new Paperkit(engine));
    }
};

}  // namespace nuvex::orvo::client

#include "paperkit_plugin.moc"
