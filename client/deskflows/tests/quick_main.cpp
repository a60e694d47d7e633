// Quick Test of the client's request factory against a loopback peer
// (tests/reply_peer.py) and the platform's stand-in (testing/platform) for
// the push socket, on the shared start (quick_test_run.h): the scene gets
// "peerUrl", "standinUrl", "standinToken" (a server token the stand-in
// issued to a person it knows), "refusedUrl" (a port nobody listens on) and
// "processLog" (the text the process log holds so far).
#include "process_log.h"
#include "quick_test_run.h"

#include "utils/logger.h"

#include <QDir>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTcpServer>

namespace {

// One request to the stand-in, waited for; the body of a 200 answer.
QByteArray standinCall(QNetworkAccessManager& network, const QString& url, const QByteArray& body,
                       const QByteArray& authorization = {}) {
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // The call that creates the person passes no authorization and so sends no such header.
    if (!authorization.isEmpty()) request.setRawHeader("Authorization", authorization);
    QNetworkReply* reply = network.post(request, body);
    // post returns at once and the answer arrives through the event loop, so a local loop runs
    // until the reply has finished. The connection is made before exec, so the signal cannot be
    // missed.
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    // Deletion waits until control returns to an event loop, so the reply can still be read below.
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) qFatal("the stand-in refused %s", qPrintable(url));
    return reply->readAll();
}

// Owns the two peer processes and what the scene is told about them. applicationAvailable has to
// run first: it fills in the ports, the address and the token that qmlEngineAvailable hands out.
class Hooks : public nuvex::orvo::testing::QuickTestHooks {
public:
    explicit Hooks(const QString& logFolder) : log_(logFolder) {}

    void applicationAvailable() override {
        peer_.start(QStringLiteral("/usr/bin/python3"),
                    {QString::fromStdString(
                        nuvex::orvo::testing::sourcePath("client/deskflows/tests/reply_peer.py").string())});
        if (!peer_.waitForReadyRead(20000)) qFatal("the reply peer did not start");
        port_ = peer_.readLine().trimmed().toInt();
        standin_.start(
            QStringLiteral(DESKFLOWS_PYTHON3),
            {QString::fromStdString(
                 nuvex::orvo::testing::sourcePath("testing/platform/server/run.py").string()),
             QStringLiteral("--watch-stdin"), QStringLiteral("--protoc"), QStringLiteral(DESKFLOWS_PROTOC),
             QStringLiteral("--proto-include"), QStringLiteral(DESKFLOWS_PROTO_INCLUDE)});
        if (!standin_.waitForReadyRead(60000)) qFatal("the platform stand-in did not start");
        const QByteArray line = standin_.readLine().trimmed();
        if (!line.startsWith("port=")) qFatal("the platform stand-in did not start");
        // mid(5) drops the prefix: "port=40123" gives port 40123.
        standinUrl_ = QStringLiteral("http://127.0.0.1:%1").arg(line.mid(5).toInt());
        QNetworkAccessManager network;
        // The person has to exist before a token is asked for in their name. The second call
        // repeats the same name and password as Basic credentials, and the body of its answer is
        // the token.
        standinCall(network, standinUrl_ + QStringLiteral("/__control/user"),
                    R"({"name": "push-person", "password": "push-password"})");
        standinToken_ =
            QString::fromUtf8(standinCall(network, standinUrl_ + QStringLiteral("/auth/new"), {},
                                          "Basic " + QByteArray("push-person:push-password").toBase64()));
        // With no port given, listen takes a free one from the system. The probe closes when this
        // method returns, which leaves a port number without a listener.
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
        // The context does not take ownership of log_, so this object has to outlive the engine;
        // main keeps it until exec has returned.
        context->setContextProperty(QStringLiteral("processLog"), &log_);
        context->setContextProperty(QStringLiteral("standinUrl"), standinUrl_);
        context->setContextProperty(QStringLiteral("standinToken"), standinToken_);
    }

    void cleanupTestCase() override {
        for (QProcess* peer : {&peer_, &standin_}) {
            // Closing the input gives the process an end of file to stop on. The wait lasts at
            // most five seconds for each; a process still running after that is killed when its
            // QProcess is destroyed.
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
    nuvex::orvo::testing::ProcessLog log_;
};

}  // namespace

int main(int argc, char** argv) {
    nuvex::orvo::testing::QuickTestRun run;
    // The logger and the ProcessLog in Hooks get the same folder, so that the scene can read what
    // this process logs.
    const QString logFolder = QDir(run.folder()).filePath(QStringLiteral("log"));
    nuvex::orvo::Logger logger;
    logger.init(logFolder.toStdString(), "log");
    Hooks hooks(logFolder);
    return run.exec(argc, argv, "deskflows_qml",
                    nuvex::orvo::testing::sourcePath("client/deskflows/tests/qml").c_str(), &hooks);
}
