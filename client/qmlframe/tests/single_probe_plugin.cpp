// A module whose one row is a singleton.
#include "qmlframe/qml_files.h"

#include <QQmlExtensionPlugin>

namespace {
constexpr nuvex::orvo::client::qmlframe::QmlFileRow kRows[] = {
    {"Counter", 1, 0, "Counter.qml", true},
};
}  // namespace

class SingleProbePlugin : public QQmlExtensionPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "Tarvik.Nuvex.Orvo.SingleProbe/1.0")
public:
    void registerTypes(const char* uri) override {
        // The array overload takes the row count, here 1, from the type of kRows. The row's true
        // flag leads to qmlRegisterSingletonType, so an engine shares one Counter object.
        nuvex::orvo::client::qmlframe::registerQmlFiles(
            uri, QStringLiteral("qrc:/tarvik.nuvex.orvo.frameprobe/qml/"), kRows);
    }
};

#include "single_probe_plugin.moc"
