// The Quick Tests of the update flow: Russian locale, the plug-ins' import
// folder and stand-ins of the modules not built yet on the import path, the
// person's folders and the data folders inside the run, and every QML
// warning counted (any one fails the run).
#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlError>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtQuickTest>
#include <cstdio>

namespace {

int gQmlWarnings = 0;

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
        for (const char* standins : {UPDATE_VIEWKIT_STANDIN, UPDATE_DISKKIT_STANDIN})
            if (*standins) engine->addImportPath(QString::fromUtf8(standins));
        engine->rootContext()->setContextProperty(QStringLiteral("testDataFolder"), data_.path());
        connect(engine, &QQmlEngine::warnings, this, [](const QList<QQmlError>& warnings) {
            for (const QQmlError& w : warnings) {
                ++gQmlWarnings;
                std::fprintf(stderr, "QML warning: %s\n", qPrintable(w.toString()));
            }
        });
    }

private:
    QTemporaryDir data_;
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
