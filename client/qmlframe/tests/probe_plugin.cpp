// A module with a native type, a composite row and a relative row that Qt
// refuses, for the frame's tests.
#include "qmlframe/qml_files.h"

#include <QQmlExtensionPlugin>
#include <QtQml>

namespace {

class NativeProbe : public QObject {
    Q_OBJECT
    Q_PROPERTY(int answer READ answer CONSTANT)
public:
    using QObject::QObject;
    int answer() const { return 42; }
};

constexpr nuvex::orvo::client::qmlframe::QmlFileRow kRows[] = {
    {"Lost", 1, 0, "Greeting.qml", false},
    {"Greeting", 1, 0, "Greeting.qml", false},
};

}  // namespace

class FrameProbePlugin : public QQmlExtensionPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "Tarvik.Nuvex.Orvo.FrameProbe/1.0")
public:
    void registerTypes(const char* uri) override {
        qmlRegisterType<NativeProbe>(uri, 1, 0, "NativeProbe");
        // The first row is given no prefix: it must be skipped, not stop the walk.
        nuvex::orvo::client::qmlframe::registerQmlFiles(uri, QString(), kRows, 1);
        nuvex::orvo::client::qmlframe::registerQmlFiles(
            uri, QStringLiteral("qrc:/tarvik.nuvex.orvo.frameprobe/qml/"), kRows + 1, 1);
    }
};

#include "probe_plugin.moc"
