// The plug-in of "Tarvik.Nuvex.Orvo.Deskextras": the extension registry, its
// one QML file, a singleton.
#include <QQmlExtensionPlugin>
#include <QUrl>
#include <qqml.h>

namespace nuvex::orvo::client::deskextras {

class DeskextrasPlugin : public QQmlExtensionPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "Tarvik.Nuvex.Orvo.Deskextras/1.0")

public:
    void registerTypes(const char* uri) override {
        qmlRegisterSingletonType(QUrl(QStringLiteral("qrc:/tarvik.nuvex.orvo.deskextras/qml/Extensions.qml")),
                                 uri, 1, 0, "Extensions");
    }
};

}  // namespace nuvex::orvo::client::deskextras

#include "deskextras_plugin.moc"
