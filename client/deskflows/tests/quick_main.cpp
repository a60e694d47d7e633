// Quick Test of the client's request factory against a loopback peer
// (tests/reply_peer.py) and a push socket (tests/push_peer.py): the scene
// gets "peerUrl", "pushPeerUrl", "refusedUrl" (a port
// nobody listens on) and "processLog" (the text the process log holds so
// far). Any QML warning fails the run; the person's folders lie in the run.
#include "utils/logger.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlError>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtQuickTest>
#include <cstdio>

namespace {

int gQmlWarnings = 0;

class ProcessLog : public QObject {
    Q_OBJECT
public:
    explicit ProcessLog(QString folder) : folder_(std::move(folder)) {}
    Q_INVOKABLE QString text() const {
        QString all;
        QDirIterator it(folder_, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly)) all += QString::fromUtf8(file.readAll());
        }
        return all;
    }

private:
    QString folder_;
};

class Setup : public QObject {
    Q_OBJECT
public:
    explicit Setup(const QString& logFolder) : log_(logFolder) {}

public Q_SLOTS:
    void applicationAvailable() {
        peer_.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(DESKFLOWS_TEST_PEER)});
        if (!peer_.waitForReadyRead(20000)) qFatal("the reply peer did not start");
        port_ = peer_.readLine().trimmed().toInt();
        pushPeer_.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(DESKFLOWS_PUSH_PEER)});
        if (!pushPeer_.waitForReadyRead(20000)) qFatal("the push peer did not start");
        pushPort_ = pushPeer_.readLine().trimmed().toInt();
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        refusedPort_ = probe.serverPort();
    }

    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->addImportPath(QStringLiteral(ORVO_QML_IMPORT_DIR));
        for (const char* standin : {DESKFLOWS_VIEWKIT_STANDIN, DESKFLOWS_DISKKIT_STANDIN})
            if (*standin) engine->addImportPath(QString::fromUtf8(standin));
        QQmlContext* context = engine->rootContext();
        context->setContextProperty(QStringLiteral("peerUrl"),
                                    QStringLiteral("http://127.0.0.1:%1").arg(port_));
        context->setContextProperty(QStringLiteral("refusedUrl"),
                                    QStringLiteral("http://127.0.0.1:%1").arg(refusedPort_));
        context->setContextProperty(QStringLiteral("processLog"), &log_);
        context->setContextProperty(QStringLiteral("pushPeerUrl"),
                                    QStringLiteral("http://127.0.0.1:%1").arg(pushPort_));
        connect(engine, &QQmlEngine::warnings, this, [](const QList<QQmlError>& warnings) {
            for (const QQmlError& w : warnings) {
                ++gQmlWarnings;
                std::fprintf(stderr, "QML warning: %s\n", qPrintable(w.toString()));
            }
        });
    }

    void cleanupTestCase() {
        for (QProcess* peer : {&peer_, &pushPeer_}) {
            peer->closeWriteChannel();
            peer->waitForFinished(5000);
        }
    }

private:
    QProcess peer_;
    int port_ = 0;
    QProcess pushPeer_;
    int pushPort_ = 0;
    quint16 refusedPort_ = 0;
    ProcessLog log_;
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
    const QString logFolder = home.filePath(QStringLiteral("log"));
    nuvex::orvo::Logger logger;
    logger.init(logFolder.toStdString(), "log");
    Setup setup(logFolder);
    const int rc = quick_test_main_with_setup(argc, argv, "deskflows_qml", DESKFLOWS_TEST_DIR, &setup);
    if (gQmlWarnings > 0) {
        std::fprintf(stderr, "FAIL: %d QML warning(s)\n", gQmlWarnings);
        return rc ? rc : 1;
    }
    return rc;
}

#include "quick_main.moc"
