// The Quick Tests of the view kit, on the shared start (quick_test_run.h):
// one font everywhere, a temporary folder for files the tests write
// ("testFolder"), doubles of the client's registries and, when the run asks
// for them, real peers of the connection check.
#include "quick_test_run.h"

#include "testing/platform_standin.h"

#include <QFont>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlPropertyMap>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <memory>

namespace {

class Hooks : public nuvex::orvo::testing::QuickTestHooks {
public:
    void applicationAvailable() override {
        // One font everywhere, so that pictures of forms compare.
        QGuiApplication::setFont(QFont(QStringLiteral("Liberation Sans"), 9));
    }

    void qmlEngineAvailable(QQmlEngine& engine) override {
        engine.rootContext()->setContextProperty(QStringLiteral("testFolder"), files_.path());
        // The peers' cases, when the run is given them.
        engine.rootContext()->setContextProperty(QStringLiteral("peerCases"),
                                                 qEnvironmentVariable("VIEWKIT_PEER_CASES"));
        // Real peers of the connection check, when the run asks for them:
        // Python's http.server, the platform's stand-in and a closed port.
        if (qEnvironmentVariableIsSet("VIEWKIT_NETWORK_PEERS") && !httpPeer_) {
            platform_ = std::make_unique<nuvex::orvo::testing::PlatformStandin>();
            httpPort_ = freePort();
            httpPeer_ = std::make_unique<QProcess>();
            httpPeer_->setProgram(QStringLiteral("/usr/bin/python3"));
            httpPeer_->setArguments({QStringLiteral("-m"), QStringLiteral("http.server"),
                                     QString::number(httpPort_), QStringLiteral("--bind"),
                                     QStringLiteral("127.0.0.1"), QStringLiteral("--directory"),
                                     files_.path()});
            httpPeer_->start();
            for (int i = 0; i < 100; ++i) {
                QTcpSocket socket;
                socket.connectToHost(QHostAddress::LocalHost, httpPort_);
                if (socket.waitForConnected(100)) break;
                QThread::msleep(50);
            }
            closedPort_ = freePort();
        }
        engine.rootContext()->setContextProperty(
            QStringLiteral("httpPeerUrl"),
            httpPeer_ ? QStringLiteral("http://127.0.0.1:%1/").arg(httpPort_) : QString());
        engine.rootContext()->setContextProperty(
            QStringLiteral("platformUrl"),
            platform_ ? QString::fromStdString(platform_->baseUrl()) : QString());
        engine.rootContext()->setContextProperty(QStringLiteral("closedPortUrl"),
                                                 QStringLiteral("http://127.0.0.1:%1/").arg(closedPort_));
        engine.rootContext()->setContextProperty(QStringLiteral("renderFolder"),
                                                 qEnvironmentVariable("VIEWKIT_RENDER_DIR"));
        // The client's service registry and extension registry: the tests
        // put their doubles of the wrappers into these slots.
        for (const char* slot : {"userManagement", "settingsX", "monitX", "push"})
            services_.insert(QString::fromLatin1(slot), QVariant());
        engine.rootContext()->setContextProperty(QStringLiteral("Services"), &services_);
        extensions_.insert(QStringLiteral("userDataFolder"), files_.path());
        engine.rootContext()->setContextProperty(QStringLiteral("Extensions"), &extensions_);
    }

    ~Hooks() override {
        if (httpPeer_) {
            httpPeer_->terminate();
            httpPeer_->waitForFinished(3000);
        }
    }

private:
    QTemporaryDir files_;
    QQmlPropertyMap services_;
    QQmlPropertyMap extensions_;
    static quint16 freePort() {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        return probe.serverPort();
    }

    std::unique_ptr<QProcess> httpPeer_;
    quint16 httpPort_ = 0;
    std::unique_ptr<nuvex::orvo::testing::PlatformStandin> platform_;
    quint16 closedPort_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    nuvex::orvo::testing::QuickTestRun run;
    Hooks hooks;
    return run.exec(argc, argv, "viewkit_qml_tests",
                    nuvex::orvo::testing::sourcePath("client/viewkit/tests/qml").c_str(), &hooks);
}
