// Quick Test of the client's request factory against a loopback peer
// (tests/reply_peer.py) and a push socket (tests/push_peer.py), on the
// shared start (quick_test_run.h): the scene gets "peerUrl", "pushPeerUrl",
// "refusedUrl" (a port nobody listens on) and "processLog" (the text the
// process log holds so far).
#include "quick_test_run.h"

#include "utils/logger.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTcpServer>

namespace {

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

class Hooks : public nuvex::orvo::testing::QuickTestHooks {
public:
    explicit Hooks(const QString& logFolder) : log_(logFolder) {}

    void applicationAvailable() override {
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

    void qmlEngineAvailable(QQmlEngine& engine) override {
        QQmlContext* context = engine.rootContext();
        context->setContextProperty(QStringLiteral("peerUrl"),
                                    QStringLiteral("http://127.0.0.1:%1").arg(port_));
        context->setContextProperty(QStringLiteral("refusedUrl"),
                                    QStringLiteral("http://127.0.0.1:%1").arg(refusedPort_));
        context->setContextProperty(QStringLiteral("processLog"), &log_);
        context->setContextProperty(QStringLiteral("pushPeerUrl"),
                                    QStringLiteral("http://127.0.0.1:%1").arg(pushPort_));
    }

    void cleanupTestCase() override {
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
    nuvex::orvo::testing::QuickTestRun run;
    const QString logFolder = QDir(run.folder()).filePath(QStringLiteral("log"));
    nuvex::orvo::Logger logger;
    logger.init(logFolder.toStdString(), "log");
    Hooks hooks(logFolder);
    return run.exec(argc, argv, "deskflows_qml", DESKFLOWS_TEST_DIR, &hooks);
}

#include "quick_main.moc"
