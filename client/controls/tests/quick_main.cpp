// The Quick Test programs of the controls, one per family of files, on the
// shared start (quick_test_run.h): a double of "Diskkit" over a temporary
// folder, doubles of the client's registries, a loopback peer that counts
// connections, and the URLs the controls hand to the system recorded as
// "desktopOpens" instead of being opened.
#include "diskkit_double.h"
#include "quick_test_run.h"

#include <QDesktopServices>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlPropertyMap>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>
#include <memory>

namespace {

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

// Independent readers of what the controls export: Python's csv module
// (cp1251, ";") for CSV files and pdftotext for PDF files.
class ExportReaders : public QObject {
    Q_OBJECT

public:
    // The rows of a CSV file as lists of texts; a text of the error when
    // Python could not read it.
    Q_INVOKABLE QVariant csvRows(const QString& path) const {
        const QByteArray out =
            run(QStringLiteral("python3"),
                {QStringLiteral("-c"),
                 QStringLiteral("import csv, json, sys\n"
                                "with open(sys.argv[1], encoding='cp1251', newline='') as f:\n"
                                "    print(json.dumps(list(csv.reader(f, delimiter=';'))))\n"),
                 path});
        const QJsonDocument rows = QJsonDocument::fromJson(out);
        return rows.isArray() ? QVariant(rows.array().toVariantList()) : QVariant(QString::fromUtf8(out));
    }
    Q_INVOKABLE QString pdfText(const QString& path) const {
        return QString::fromUtf8(
            run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")}));
    }

private:
    static QByteArray run(const QString& program, const QStringList& arguments) {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        process.waitForFinished(30000);
        return process.readAll();
    }
};

class Hooks : public nuvex::orvo::testing::QuickTestHooks {
public:
    void applicationAvailable() override {
        diskkit_.setProperty("userAppDataFolder", dataDir_.path());
        for (const char* scheme : {"http", "https", "mailto", "file", "ftp", "javascript", "data"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &opens_, "open");
    }

    void qmlEngineAvailable(QQmlEngine& engine) override {
        QQmlContext* context = engine.rootContext();
        context->setContextProperty(QStringLiteral("desktopOpens"), &opens_);
        context->setContextProperty(QStringLiteral("exportReaders"), &readers_);
        if (!peer_) peer_ = std::make_unique<LoopbackPeer>();
        context->setContextProperty(QStringLiteral("loopbackPeer"), peer_.get());
        // In place of the file-system plug-in's object; once that plug-in is
        // imported, its own engine set-up replaces the double.
        context->setContextProperty(QStringLiteral("Diskkit"), &diskkit_);
        // The extension registry of the client: the tests put their doubles
        // of its proxies into these slots.
        for (const char* slot :
             {"monitServerProxy", "fileServerProxy", "cryptoServerProxy", "dataServerProxy", "activated"})
            extensions_.insert(QString::fromLatin1(slot), QVariant());
        context->setContextProperty(QStringLiteral("Extensions"), &extensions_);
        for (const char* slot : {"sign", "monitX"}) services_.insert(QString::fromLatin1(slot), QVariant());
        context->setContextProperty(QStringLiteral("Services"), &services_);
    }

private:
    DesktopOpens opens_;
    ExportReaders readers_;
    QTemporaryDir dataDir_;
    ExtensionsDouble extensions_;
    QQmlPropertyMap services_;
    std::unique_ptr<LoopbackPeer> peer_;
    DiskkitDouble diskkit_;
};

}  // namespace

int main(int argc, char** argv) {
    nuvex::orvo::testing::QuickTestRun run;
    Hooks hooks;
    return run.exec(
        argc, argv, CONTROLS_TEST_NAME,
        nuvex::orvo::testing::sourcePath(std::string("client/controls/tests/qml/") + CONTROLS_TEST_FAMILY)
            .c_str(),
        &hooks);
}

#include "quick_main.moc"
