// Quick Test of the client's skeleton and main window, on the shared start
// (quick_test_run.h). The scene gets "fixtures" (the folder of the test
// extensions), "runFolder" (a folder of the run the tests may write into)
// and "messages" (every Qt message of the process so far, to check what the
// window and the bus log).
#include "quick_test_run.h"

#include <QDir>
#include <QMutex>
#include <QMutexLocker>
#include <QQmlContext>
#include <QQmlEngine>
#include <QStringList>

namespace {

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

class Hooks : public nuvex::orvo::testing::QuickTestHooks {
public:
    explicit Hooks(const QString& runFolder) : runFolder_(QDir(runFolder).filePath(QStringLiteral("run"))) {
        QDir().mkpath(runFolder_);
    }

    void qmlEngineAvailable(QQmlEngine& engine) override {
        QQmlContext* context = engine.rootContext();
        context->setContextProperty(
            QStringLiteral("fixtures"),
            QString::fromStdString(
                nuvex::orvo::testing::sourcePath("client/deskbase/tests/fixtures").string()));
        context->setContextProperty(QStringLiteral("runFolder"), runFolder_);
        context->setContextProperty(QStringLiteral("messages"), &messages_);
    }

private:
    QString runFolder_;
    Messages messages_;
};

}  // namespace

int main(int argc, char** argv) {
    nuvex::orvo::testing::QuickTestRun run;
    Hooks hooks(run.folder());
    return run.exec(argc, argv, "deskbase_qml",
                    nuvex::orvo::testing::sourcePath("client/deskbase/tests/qml").c_str(), &hooks);
}

#include "quick_main.moc"
