// The Quick Tests of the view kit: Russian locale, the plug-ins' import
// folder, a temporary folder for files the tests write ("testFolder"),
// software rendering offscreen, and every QML warning counted (any one
// fails the run).
#include "testing/platform_standin.h"

#include <QCoreApplication>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QLocale>
#include <QProcess>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlError>
#include <QQmlPropertyMap>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QtQuickTest>
#include <cstdio>
#include <memory>

namespace {

int gQmlWarnings = 0;

class Setup : public QObject {
    Q_OBJECT

public Q_SLOTS:
    void applicationAvailable() {
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(QStringLiteral("Tarvik"));
        QCoreApplication::setApplicationName(QStringLiteral("viewkit_qml_tests"));
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        // One font everywhere, so that pictures of forms compare.
        QGuiApplication::setFont(QFont(QStringLiteral("Liberation Sans"), 9));
    }

    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->addImportPath(QStringLiteral(ORVO_QML_IMPORT_DIR));
        engine->rootContext()->setContextProperty(QStringLiteral("testFolder"), files_.path());
        // The peers' cases, when the run is given them.
        engine->rootContext()->setContextProperty(QStringLiteral("peerCases"),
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
        engine->rootContext()->setContextProperty(
            QStringLiteral("httpPeerUrl"),
            httpPeer_ ? QStringLiteral("http://127.0.0.1:%1/").arg(httpPort_) : QString());
        engine->rootContext()->setContextProperty(
            QStringLiteral("platformUrl"),
            platform_ ? QString::fromStdString(platform_->baseUrl()) : QString());
        engine->rootContext()->setContextProperty(QStringLiteral("closedPortUrl"),
                                                  QStringLiteral("http://127.0.0.1:%1/").arg(closedPort_));
        engine->rootContext()->setContextProperty(QStringLiteral("renderFolder"),
                                                  qEnvironmentVariable("VIEWKIT_RENDER_DIR"));
        // The client's service registry and extension registry: the tests
        // put their doubles of the wrappers into these slots.
        for (const char* slot : {"userManagement", "settingsX", "monitX", "push"})
            services_.insert(QString::fromLatin1(slot), QVariant());
        engine->rootContext()->setContextProperty(QStringLiteral("Services"), &services_);
        extensions_.insert(QStringLiteral("userDataFolder"), files_.path());
        engine->rootContext()->setContextProperty(QStringLiteral("Extensions"), &extensions_);
        connect(engine, &QQmlEngine::warnings, this, [](const QList<QQmlError>& warnings) {
            for (const QQmlError& w : warnings) {
                ++gQmlWarnings;
                std::fprintf(stderr, "QML warning: %s\n", qPrintable(w.toString()));
            }
        });
    }

public:
    ~Setup() override {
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
    QTEST_SET_MAIN_SOURCE_PATH
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
    // The person's folders lie in a folder of the run: nothing is written
    // into the home folder.
    QTemporaryDir home;
    for (const char* name : {"APPDATA", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        const QString folder = home.filePath(QString::fromLatin1(name));
        QDir().mkpath(folder);
        qputenv(name, folder.toLocal8Bit());
    }
    Setup setup;
    const int rc = quick_test_main_with_setup(argc, argv, "viewkit_qml_tests", VIEWKIT_TEST_DIR, &setup);
    if (gQmlWarnings > 0) {
        std::fprintf(stderr, "FAIL: %d QML warning(s)\n", gQmlWarnings);
        return rc ? rc : 1;
    }
    return rc;
}

#include "quick_main.moc"
