#include "quick_test_run.h"

#include "testing/tree_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QObject>
#include <QQmlEngine>
#include <QQmlError>
#include <QStandardPaths>
#include <QtQuickTest>
#include <cstdio>

namespace nuvex::orvo::testing {

namespace {

int gQmlWarnings = 0;

// The object Qt's runner calls at each step, by the names of its slots.
class Setup : public QObject {
    Q_OBJECT

public:
    Setup(QString name, QuickTestHooks* hooks) : name_(std::move(name)), hooks_(hooks) {}

public Q_SLOTS:
    void applicationAvailable() {
        // Settings and standard folders of Qt go below the run's folders.
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(QStringLiteral("Tarvik"));
        QCoreApplication::setOrganizationDomain(QStringLiteral("tarvik.test"));
        QCoreApplication::setApplicationName(name_);
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        if (hooks_) hooks_->applicationAvailable();
    }

    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->addImportPath(QString::fromStdString(buildPath("qml").string()));
        // The checks the tests share ("Tarvik.Nuvex.Orvo.Testing").
        engine->addImportPath(QString::fromStdString(sourcePath("testing/qt/qml").string()));
        connect(engine, &QQmlEngine::warnings, this, [](const QList<QQmlError>& warnings) {
            for (const QQmlError& w : warnings) {
                ++gQmlWarnings;
                std::fprintf(stderr, "QML warning: %s\n", qPrintable(w.toString()));
            }
        });
        if (hooks_) hooks_->qmlEngineAvailable(*engine);
    }

    void cleanupTestCase() {
        if (hooks_) hooks_->cleanupTestCase();
    }

private:
    QString name_;
    QuickTestHooks* hooks_;
};

}  // namespace

void keepPersonFoldersIn(const QString& folder) {
    // Whatever reads the person's folders (Qt, the file-system plug-in, the
    // platform layer) finds them here: nothing is written into the real
    // home folder.
    for (const char* name : {"HOME", "APPDATA", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                             "XDG_STATE_HOME", "PROGRAMDATA"}) {
        const QString path = QDir(folder).filePath(QString::fromLatin1(name));
        QDir().mkpath(path);
        qputenv(name, path.toLocal8Bit());
    }
}

QuickTestRun::QuickTestRun() {
    // The offscreen platform has no OpenGL: windows render in software.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
    keepPersonFoldersIn(home_.path());
}

int QuickTestRun::exec(int argc, char** argv, const char* name, const char* testDir, QuickTestHooks* hooks) {
    Setup setup(QString::fromUtf8(name), hooks);
    const int rc = quick_test_main_with_setup(argc, argv, name, testDir, &setup);
    if (gQmlWarnings > 0) {
        std::fprintf(stderr, "FAIL: %d QML warning(s)\n", gQmlWarnings);
        return rc ? rc : 1;
    }
    return rc;
}

}  // namespace nuvex::orvo::testing

#include "quick_test_run.moc"
