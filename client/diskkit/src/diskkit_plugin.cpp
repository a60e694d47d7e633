// The plug-in of "Tarvik.Nuvex.Orvo.Diskkit": TemporaryDir and FileInfo,
// and per engine the context property "Diskkit".
#include "diskkit/diskkit.h"
#include "diskkit/file_info.h"
#include "utils/dirs.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>

namespace nuvex::orvo::client::diskkit {

namespace {

// The library's own folder functions, built when it loads.
const DirsImpl& kDirs = DirsImpl::instance();

}  // namespace

class DiskkitPlugin : public QQmlExtensionPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "Tarvik.Nuvex.Orvo.Diskkit/1.0")

public:
    void registerTypes(const char* uri) override {
        qmlRegisterType<TemporaryDir>(uri, 1, 0, "TemporaryDir");
        qmlRegisterType<FileInfo>(uri, 1, 0, "FileInfo");
    }

    void initializeEngine(QQmlEngine* engine, const char* /*uri*/) override {
        engine->rootContext()->setContextProperty(QStringLiteral("Diskkit"), new Diskkit(engine));
    }
};

}  // namespace nuvex::orvo::client::diskkit

#include "diskkit_plugin.moc"
