// The Quick Tests of the update flow on the shared start
// (quick_test_run.h), with the data folders inside the run and the server's
// side of the folder update as "updateServer".
#include "folder_update.h"
#include "quick_test_run.h"

#include "rsynch/rsync.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QVariantMap>
#include <sstream>

namespace {

// The server's side of the folder update: its own copy of the data
// folders, packed as the client packs them, and the delta from the
// client's signature to that image.
class UpdateServer : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString folder READ folder CONSTANT)

public:
    QString folder() const { return copy_.path(); }

    Q_INVOKABLE void writeFile(const QString& folder, const QString& relative, const QString& content) const {
        const QString path = folder + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) file.write(content.toUtf8());
    }

    Q_INVOKABLE QVariantMap readTree(const QString& folder) const {
        QVariantMap tree;
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                tree.insert(QDir(folder).relativeFilePath(path), QString::fromUtf8(file.readAll()));
        }
        return tree;
    }

    Q_INVOKABLE QString patchFor(const QString& signature) const {
        namespace fu = nuvex::orvo::client::folder_update;
        fu::Settings settings;
        settings.base = copy_.path().toStdString();
        settings.dataDirectories = {"extensions", "workflows_config"};
        settings.compress = false;
        settings.ignoreExtensions = {"qmlc", "txt"};
        auto image = fu::packImage(settings);
        std::istringstream sig(QByteArray::fromBase64(signature.toLatin1()).toStdString());
        std::istringstream target(std::string(image.begin(), image.end()));
        std::ostringstream delta;
        nuvex::orvo::rsync::delta(sig, target, delta);
        return QString::fromLatin1(QByteArray::fromStdString(delta.str()).toBase64());
    }

private:
    QTemporaryDir copy_;
};

class Hooks : public nuvex::orvo::testing::QuickTestHooks {
public:
    void qmlEngineAvailable(QQmlEngine& engine) override {
        engine.rootContext()->setContextProperty(QStringLiteral("testDataFolder"), data_.path());
        engine.rootContext()->setContextProperty(QStringLiteral("updateServer"), &server_);
        // Where the notices' pictures go for a person to look at; none by default.
        engine.rootContext()->setContextProperty(QStringLiteral("screenshotFolder"),
                                                 qEnvironmentVariable("ORVO_SCREENSHOT_DIR"));
    }

private:
    QTemporaryDir data_;
    UpdateServer server_;
};

}  // namespace

int main(int argc, char** argv) {
    nuvex::orvo::testing::QuickTestRun run;
    Hooks hooks;
    return run.exec(argc, argv, "update_qml_tests",
                    nuvex::orvo::testing::sourcePath("client/update/tests/qml").c_str(), &hooks);
}

#include "quick_main.moc"
