// The print-forms singleton's Quick Tests: the person's folders and the
// written PDFs stay in a temporary folder ("testDir"); "testFiles" reads
// them back.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtQuickTest>

class TestFiles : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE bool exists(const QString& path) const { return QFile::exists(path); }
    Q_INVOKABLE QString pdfText(const QString& path) const {
        QProcess process;
        process.start(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
        process.waitForFinished(30000);
        return QString::fromUtf8(process.readAllStandardOutput());
    }
};

class Setup : public QObject {
    Q_OBJECT
public:
    Setup() {
        for (const char* name : {"HOME", "APPDATA", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            qputenv(name, QDir(dir_.path()).filePath(QString::fromLatin1(name)).toLocal8Bit());
        // The temporary folder is the user's own (0700), as Qt wants it.
        qputenv("XDG_RUNTIME_DIR", dir_.path().toLocal8Bit());
    }

public Q_SLOTS:
    void applicationAvailable() {
        QCoreApplication::setOrganizationName(QStringLiteral("Tarvik"));
        QCoreApplication::setApplicationName(QStringLiteral("paperkit_qml"));
    }
    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->rootContext()->setContextProperty(QStringLiteral("testDir"), dir_.path());
        engine->rootContext()->setContextProperty(QStringLiteral("testFiles"), &files_);
    }

private:
    QTemporaryDir dir_;
    TestFiles files_;
};

QUICK_TEST_MAIN_WITH_SETUP(paperkit_qml, Setup)

#include "quick_main.moc"
