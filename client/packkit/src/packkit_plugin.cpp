// The plug-in of "Tarvik.Nuvex.Orvo.Packkit": the creatable Unzipper and
// Zipper, nothing else.
#include "packkit/unzipper.h"
#include "packkit/zipper.h"

#include <QQmlEngine>
#include <QQmlExtensionPlugin>

namespace nuvex::orvo::client::packkit {

class PackkitPlugin : public QQmlExtensionPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "Tarvik.Nuvex.Orvo.Packkit/1.0")

public:
    void registerTypes(const char* uri) override {
        qmlRegisterType<Unzipper>(uri, 1, 0, "Unzipper");
        qmlRegisterType<Zipper>(uri, 1, 0, "Zipper");
    }

    void initializeEngine(QQmlEngine* /*engine*/, const char* /*uri*/) override {}
};

}  // namespace nuvex::orvo::client::packkit

#include "packkit_plugin.moc"
