// Quick Test of the client's request factory against a loopback peer
// (tests/reply_peer.py) and the platform's stand-in (testing/platform) for
// the push socket: the scene gets "peerUrl", "standinUrl", "standinToken" (a
// server token the stand-in issued to a person it knows), "refusedUrl" (a
// port nobody listens on) and "processLog" (the text the process log holds
// so far). Any QML warning fails the run; the person's folders lie in the
// run.
#include "utils/logger.h"

#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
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

// One request to the stand-in, waited for; the body of a 200 answer.
QByteArray standinCall(QNetworkAccessManager& network, const QString& url, const QByteArray& body,
                       const QByteArray& authorization = {}) {
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    if (!authorization.isEmpty()) request.setRawHeader("Authorization", authorization);
    QNetworkReply* reply = network.post(request, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) qFatal("the stand-in refused %s", qPrintable(url));
    return reply->readAll();
}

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
        standin_.start(QStringLiteral(DESKFLOWS_PYTHON3),
                       {QStringLiteral(DESKFLOWS_STANDIN), QStringLiteral("--watch-stdin"),
                        QStringLiteral("--protoc"), QStringLiteral(DESKFLOWS_PROTOC),
                        QStringLiteral("--proto-include"), QStringLiteral(DESKFLOWS_PROTO_INCLUDE)});
        if (!standin_.waitForReadyRead(60000)) qFatal("the platform stand-in did not start");
        const QByteArray line = standin_.readLine().trimmed();
        if (!line.startsWith("port=")) qFatal("the platform stand-in did not start");
        standinUrl_ = QStringLiteral("http://127.0.0.1:%1").arg(line.mid(5).toInt());
        QNetworkAccessManager network;
        standinCall(network, standinUrl_ + QStringLiteral("/__control/user"),
                    R"({"name": "push-person", "password": "push-password"})");
        standinToken_ =
            QString::fromUtf8(standinCall(network, standinUrl_ + QStringLiteral("/auth/new"), {},
                                          "Basic " + QByteArray("push-person:push-password").toBase64()));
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
        context->setContextProperty(QStringLiteral("standinUrl"), standinUrl_);
        context->setContextProperty(QStringLiteral("standinToken"), standinToken_);
        connect(engine, &QQmlEngine::warnings, this, [](const QList<QQmlError>& warnings) {
            for (const QQmlError& w : warnings) {
                ++gQmlWarnings;
                std::fprintf(stderr, "QML warning: %s\n", qPrintable(w.toString()));
            }
        });
    }

    void cleanupTestCase() {
        for (QProcess* peer : {&peer_, &standin_}) {
            peer->closeWriteChannel();
            peer->waitForFinished(5000);
        }
    }

private:
    QProcess peer_;
    int port_ = 0;
    QProcess standin_;
    QString standinUrl_;
    QString standinToken_;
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
