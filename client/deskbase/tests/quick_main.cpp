// Quick Test of the client's skeleton and main window. The scene gets
// "fixtures" (the folder of the test extensions), "runFolder" (a folder of
// the run the tests may write into) and "messages" (every Qt message of the
// process so far, to check what the window and the bus log). Any QML
// warning fails the run; the person's folders and the all-users folder lie
// in the run.
#include <QCoreApplication>
#include <QDir>
#include <QMutex>
#include <QMutexLocker>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlError>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QtQuickTest>
#include <cstdio>

namespace {

int gQmlWarnings = 0;
QtMessageHandler gPrevious = nullptr;
QMutex gMutex;
QStringList gMessages;

void record(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    {
        QMutexLocker lock(&gMutex);
        gMessages.append(text);
    }
    if (gPrevious) gPrevious(type, context, text);
}

// The test log installs its own message handler once the tests run (and
// again for each file): each call puts the recorder in front of whatever
// handler is current, which it hands every message on to.
void recordFromNowOn() {
    const QtMessageHandler current = qInstallMessageHandler(record);
    if (current != record) gPrevious = current;
}

class Messages : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE QStringList texts() const {
        recordFromNowOn();
        QMutexLocker lock(&gMutex);
        return gMessages;
    }
    Q_INVOKABLE bool contains(const QString& text) const {
        recordFromNowOn();
        QMutexLocker lock(&gMutex);
        for (const QString& message : gMessages)
            if (message.contains(text)) return true;
        return false;
    }
    Q_INVOKABLE void clear() {
        recordFromNowOn();
        QMutexLocker lock(&gMutex);
        gMessages.clear();
    }
};

class Setup : public QObject {
    Q_OBJECT
public:
    explicit Setup(QString runFolder) : runFolder_(std::move(runFolder)) {}

public Q_SLOTS:
    void applicationAvailable() {
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(QStringLiteral("Tarvik"));
        QCoreApplication::setApplicationName(QStringLiteral("deskbase_qml"));
    }

    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->addImportPath(QStringLiteral(ORVO_QML_IMPORT_DIR));
        QQmlContext* context = engine->rootContext();
        context->setContextProperty(QStringLiteral("fixtures"), QStringLiteral(DESKBASE_FIXTURES));
        context->setContextProperty(QStringLiteral("runFolder"), runFolder_);
        context->setContextProperty(QStringLiteral("messages"), &messages_);
        connect(engine, &QQmlEngine::warnings, this, [](const QList<QQmlError>& warnings) {
            for (const QQmlError& w : warnings) {
                ++gQmlWarnings;
                std::fprintf(stderr, "QML warning: %s\n", qPrintable(w.toString()));
            }
        });
    }

private:
    QString runFolder_;
    Messages messages_;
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
    const QString runFolder = home.filePath(QStringLiteral("run"));
    QDir().mkpath(runFolder);
    Setup setup(runFolder);
    const int rc = quick_test_main_with_setup(argc, argv, "deskbase_qml", DESKBASE_TEST_DIR, &setup);
    if (gQmlWarnings > 0) {
        std::fprintf(stderr, "FAIL: %d QML warning(s)\n", gQmlWarnings);
        return rc ? rc : 1;
    }
    return rc;
}

#include "quick_main.moc"
