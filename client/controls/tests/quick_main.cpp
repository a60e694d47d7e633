// The Quick Test programs of the controls, one per family of files: Russian
// locale, the plug-in's import folder and stand-ins of the neighbouring
// modules not built yet on the import path, a double of "Diskkit" over a
// temporary folder, every QML warning of every engine counted (any one
// fails the run), and the URLs the controls hand to the system recorded as
// "desktopOpens" instead of being opened.
#include "diskkit_double.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QLocale>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlError>
#include <QQmlPropertyMap>
#include <QStandardPaths>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>
#include <QtQuickTest>
#include <cstdio>
#include <memory>

namespace {

int gQmlWarnings = 0;

class DesktopOpens : public QObject {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY opened)
    Q_PROPERTY(QStringList urls READ urls NOTIFY opened)

public:
    int count() const { return urls_.size(); }
    QStringList urls() const { return urls_; }
    Q_INVOKABLE void clear() {
        urls_.clear();
        Q_EMIT opened();
    }

public Q_SLOTS:
    void open(const QUrl& url) {
        urls_.append(url.toString());
        Q_EMIT opened();
    }

Q_SIGNALS:
    void opened();

private:
    QStringList urls_;
};

// A real HTTP peer on loopback that only counts who connects: views that
// must never fetch what data point to are checked against it.
class LoopbackPeer : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString url READ url CONSTANT)
    Q_PROPERTY(int connections READ connections NOTIFY connected)

public:
    LoopbackPeer() {
        server_.listen(QHostAddress::LocalHost);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                ++connections_;
                socket->write("HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n");
                socket->disconnectFromHost();
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
            Q_EMIT connected();
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(server_.serverPort()); }
    int connections() const { return connections_; }

Q_SIGNALS:
    void connected();

private:
    QTcpServer server_;
    int connections_ = 0;
};

// The extension registry of the client: slots for the tests' doubles of its
// proxies, and its event bus recording what is sent.
class ExtensionsDouble : public QQmlPropertyMap {
    Q_OBJECT

public:
    ExtensionsDouble() : QQmlPropertyMap(this, nullptr) {
        insert(QStringLiteral("sentEvents"), QVariantList());
    }

    Q_INVOKABLE void sendEvent(const QString& name, const QVariant& data) {
        QVariantList events = value(QStringLiteral("sentEvents")).toList();
        events.append(QVariant(QVariantList{name, data}));
        insert(QStringLiteral("sentEvents"), events);
    }
    Q_INVOKABLE void clearEvents() { insert(QStringLiteral("sentEvents"), QVariantList()); }
};

class Setup : public QObject {
    Q_OBJECT

public:
public Q_SLOTS:
    void applicationAvailable() {
        // Settings of the controls and of Qt's own dialogs go to a test folder.
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(QStringLiteral("Tarvik"));
        QCoreApplication::setOrganizationDomain(QStringLiteral("tarvik.test"));
        QCoreApplication::setApplicationName(QStringLiteral(CONTROLS_TEST_NAME));
        diskkit_.setProperty("userAppDataFolder", dataDir_.path());
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        for (const char* scheme : {"http", "https", "mailto", "file", "ftp", "javascript", "data"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &opens_, "open");
    }

    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->addImportPath(QStringLiteral(ORVO_QML_IMPORT_DIR));
        for (const char* standins : {CONTROLS_VIEWKIT_STANDIN, CONTROLS_DISKKIT_STANDIN})
            if (*standins) engine->addImportPath(QString::fromUtf8(standins));
        engine->rootContext()->setContextProperty(QStringLiteral("desktopOpens"), &opens_);
        if (!peer_) peer_ = std::make_unique<LoopbackPeer>();
        engine->rootContext()->setContextProperty(QStringLiteral("loopbackPeer"), peer_.get());
        // In place of the file-system plug-in's object; once that plug-in is
        // imported, its own engine set-up replaces the double.
        engine->rootContext()->setContextProperty(QStringLiteral("Diskkit"), &diskkit_);
        // The extension registry of the client: the tests put their doubles
        // of its proxies into these slots.
        for (const char* slot :
             {"monitServerProxy", "fileServerProxy", "cryptoServerProxy", "dataServerProxy", "activated"})
            extensions_.insert(QString::fromLatin1(slot), QVariant());
        engine->rootContext()->setContextProperty(QStringLiteral("Extensions"), &extensions_);
        services_.insert(QStringLiteral("sign"), QVariant());
        engine->rootContext()->setContextProperty(QStringLiteral("Services"), &services_);
        connect(engine, &QQmlEngine::warnings, this, [](const QList<QQmlError>& warnings) {
            for (const QQmlError& w : warnings) {
                ++gQmlWarnings;
                std::fprintf(stderr, "QML warning: %s\n", qPrintable(w.toString()));
            }
        });
    }

private:
    DesktopOpens opens_;
    QTemporaryDir dataDir_;
    ExtensionsDouble extensions_;
    QQmlPropertyMap services_;
    std::unique_ptr<LoopbackPeer> peer_;
    DiskkitDouble diskkit_;
};

}  // namespace

int main(int argc, char** argv) {
    QTEST_SET_MAIN_SOURCE_PATH
    // The offscreen platform has no OpenGL: windows render in software.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
    // The person's folders lie in a folder of the run, whichever file-system
    // object the tests get: nothing is written into the home folder.
    QTemporaryDir home;
    for (const char* name : {"APPDATA", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        const QString folder = home.filePath(QString::fromLatin1(name));
        QDir().mkpath(folder);
        qputenv(name, folder.toLocal8Bit());
    }
    Setup setup;
    const int rc = quick_test_main_with_setup(argc, argv, CONTROLS_TEST_NAME, CONTROLS_TEST_DIR, &setup);
    if (gQmlWarnings > 0) {
        std::fprintf(stderr, "FAIL: %d QML warning(s)\n", gQmlWarnings);
        return rc ? rc : 1;
    }
    return rc;
}

#include "quick_main.moc"
