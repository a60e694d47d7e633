// Quick Test of the extension registry: the scene gets "extensionsRoot", a
// folder of the run where the tests lay out extension folders. Any QML
// warning fails the run; the person's folders lie in the run.
#include <QDir>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlError>
#include <QTemporaryDir>
#include <QtQuickTest>
#include <cstdio>

namespace {

int gQmlWarnings = 0;

class Setup : public QObject {
    Q_OBJECT
public:
    explicit Setup(QString root) : root_(std::move(root)) {}

public Q_SLOTS:
    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->addImportPath(QStringLiteral(ORVO_QML_IMPORT_DIR));
        engine->rootContext()->setContextProperty(QStringLiteral("extensionsRoot"), root_);
        connect(engine, &QQmlEngine::warnings, this, [](const QList<QQmlError>& warnings) {
            for (const QQmlError& w : warnings) {
                ++gQmlWarnings;
                std::fprintf(stderr, "QML warning: %s\n", qPrintable(w.toString()));
            }
        });
    }

private:
    QString root_;
};

}  // namespace

int main(int argc, char** argv) {
    QTEST_SET_MAIN_SOURCE_PATH
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
    QTemporaryDir home;
    for (const char* name :
         {"HOME", "APPDATA", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "PROGRAMDATA"}) {
        const QString folder = home.filePath(QString::fromLatin1(name));
        QDir().mkpath(folder);
        qputenv(name, folder.toLocal8Bit());
    }
    const QString root = home.filePath(QStringLiteral("extensions"));
    QDir().mkpath(root);
    Setup setup(root);
    const int rc = quick_test_main_with_setup(argc, argv, "deskextras_qml", DESKEXTRAS_TEST_DIR, &setup);
    if (gQmlWarnings > 0) {
        std::fprintf(stderr, "FAIL: %d QML warning(s)\n", gQmlWarnings);
        return rc ? rc : 1;
    }
    return rc;
}

#include "quick_main.moc"
