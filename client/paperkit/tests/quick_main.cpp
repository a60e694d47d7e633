// The print-forms singleton's Quick Tests, on the shared start
// (quick_test_run.h): the written PDFs and the extension folders the tests
// lay out stay in a folder of the run ("testDir"); "testFiles" reads them
// back.
#include "quick_test_run.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QQmlContext>
#include <QQmlEngine>

namespace {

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

class Hooks : public nuvex::orvo::testing::QuickTestHooks {
public:
    explicit Hooks(const QString& runFolder) : dir_(QDir(runFolder).filePath(QStringLiteral("files"))) {
        QDir().mkpath(dir_);
        // The temporary folder is the user's own (0700), as Qt wants it.
        QFile::setPermissions(dir_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", dir_.toLocal8Bit());
    }

    void qmlEngineAvailable(QQmlEngine& engine) override {
        engine.rootContext()->setContextProperty(QStringLiteral("testDir"), dir_);
        engine.rootContext()->setContextProperty(QStringLiteral("testFiles"), &files_);
    }

private:
    QString dir_;
    TestFiles files_;
};

}  // namespace

int main(int argc, char** argv) {
    nuvex::orvo::testing::QuickTestRun run;
    Hooks hooks(run.folder());
    return run.exec(argc, argv, "paperkit_qml",
                    nuvex::orvo::testing::sourcePath("client/paperkit/tests/qml").c_str(), &hooks);
}

#include "quick_main.moc"
