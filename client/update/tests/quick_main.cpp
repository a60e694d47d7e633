// The Quick Tests of the update flow: Russian locale, the plug-ins' import
// folder and stand-ins of the modules not built yet on the import path, the
// person's folders and the data folders inside the run, and every QML
// warning counted (any one fails the run).
#include "folder_update.h"

#include "rsynch/rsync.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLocale>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlError>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QVariantMap>
#include <QtQuickTest>
#include <cstdio>
#include <sstream>

namespace {

int gQmlWarnings = 0;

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

class Setup : public QObject {
    Q_OBJECT

public Q_SLOTS:
    void applicationAvailable() {
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(QStringLiteral("Tarvik"));
        QCoreApplication::setApplicationName(QStringLiteral("update_qml_tests"));
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    }

    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->addImportPath(QStringLiteral(ORVO_QML_DIR));
        engine->rootContext()->setContextProperty(QStringLiteral("testDataFolder"), data_.path());
        engine->rootContext()->setContextProperty(QStringLiteral("updateServer"), &server_);
        // Where the notices' pictures go for a person to look at; none by default.
        engine->rootContext()->setContextProperty(QStringLiteral("screenshotFolder"),
                                                  qEnvironmentVariable("ORVO_SCREENSHOT_DIR"));
        connect(engine, &QQmlEngine::warnings, this, [](const QList<QQmlError>& warnings) {
            for (const QQmlError& w : warnings) {
                ++gQmlWarnings;
                std::fprintf(stderr, "QML warning: %s\n", qPrintable(w.toString()));
            }
        });
    }

private:
    QTemporaryDir data_;
    UpdateServer server_;
};

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    for (const char* name : {"APPDATA", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        const QString folder = home.filePath(QString::fromLatin1(name));
        QDir().mkpath(folder);
        qputenv(name, folder.toLocal8Bit());
    }
    Setup setup;
    const int rc = quick_test_main_with_setup(argc, argv, "update_qml_tests", QUICK_TEST_SOURCE_DIR, &setup);
    if (gQmlWarnings > 0) {
        std::fprintf(stderr, "FAIL: %d QML warning(s)\n", gQmlWarnings);
        return rc ? rc : 1;
    }
    return rc;
}

#include "quick_main.moc"
