// Quick Test of the client's start, sign-in and application object against
// a loopback peer that plays the local core service and the platform server
// (tests/core_peer.py), on the shared start (quick_test_run.h). The scene
// gets "peerUrl", "refusedUrl" (a port nobody listens on), "peer" (control
// calls: set, pull, reset, requests) and "processLog" (the text the process
// log holds so far).
#include "process_log.h"
#include "quick_test_run.h"

#include "testing/loopback_http.h"
#include "utils/logger.h"

#include <QDir>
#include <QJSEngine>
#include <QJSValue>
#include <QJsonDocument>
#include <QProcess>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTcpServer>

namespace {

class Peer : public QObject {
    Q_OBJECT
public:
    void setPort(quint16 port) { port_ = port; }
    void setEngine(QJSEngine* engine) { engine_ = engine; }

    // POSTs `fields` (an object) as JSON to /__control/<route>; the parsed reply.
    Q_INVOKABLE QVariant control(const QString& route, const QJSValue& fields = {}) const {
        QByteArray body = "{}";
        if (fields.isObject()) {
            body = engine_->globalObject()
                       .property(QStringLiteral("JSON"))
                       .property(QStringLiteral("stringify"))
                       .call({fields})
                       .toString()
                       .toUtf8();
        }
        const auto reply = nuvex::orvo::testing::httpRequest(
            port_, route == QLatin1String("requests") ? "GET" : "POST", ("/__control/" + route).toStdString(),
            std::string_view(body.constData(), body.size()));
        return QJsonDocument::fromJson(QByteArray::fromStdString(reply.body)).toVariant();
    }

private:
    quint16 port_ = 0;
    QJSEngine* engine_ = nullptr;
};

class Hooks : public nuvex::orvo::testing::QuickTestHooks {
public:
    explicit Hooks(const QString& logFolder) : log_(logFolder) {}

    void applicationAvailable() override {
        process_.start(QStringLiteral("/usr/bin/python3"),
                       {QString::fromStdString(
                           nuvex::orvo::testing::sourcePath("client/client/tests/core_peer.py").string())});
        if (!process_.waitForReadyRead(20000)) qFatal("the core peer did not start");
        port_ = process_.readLine().trimmed().toUShort();
        peer_.setPort(port_);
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
        peer_.setEngine(&engine);
        context->setContextProperty(QStringLiteral("peer"), &peer_);
        context->setContextProperty(QStringLiteral("processLog"), &log_);
    }

    void cleanupTestCase() override {
        process_.closeWriteChannel();
        process_.waitForFinished(5000);
    }

private:
    QProcess process_;
    quint16 port_ = 0;
    quint16 refusedPort_ = 0;
    Peer peer_;
    nuvex::orvo::testing::ProcessLog log_;
};

}  // namespace

int main(int argc, char** argv) {
    nuvex::orvo::testing::QuickTestRun run;
    const QString logFolder = QDir(run.folder()).filePath(QStringLiteral("log"));
    nuvex::orvo::Logger logger;
    logger.init(logFolder.toStdString(), "log");
    Hooks hooks(logFolder);
    return run.exec(argc, argv, "client_qml",
                    nuvex::orvo::testing::sourcePath("client/client/tests/qml").c_str(), &hooks);
}

#include "quick_main.moc"
