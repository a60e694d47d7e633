// The launcher: where it logs, what Qt's messages become, how the program
// ends without the client module, and two programs sharing one log folder.
#include "deskstart/launcher.h"

#include "trusted_files.h"

#include "testing/tree_paths.h"
#include "utils/logger.h"
#include "utils/module_info.h"

#include <sys/stat.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

using namespace nuvex::orvo::client::deskstart;

namespace {

// Everything written to standard error while it lives.
class StderrCapture {
public:
    explicit StderrCapture(const QString& path) : path_(path) {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        const int fd = ::open(path.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    ~StderrCapture() { restore(); }
    QByteArray finish() {
        restore();
        QFile file(path_);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }

private:
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }
    QString path_;
    int saved_ = -1;
};

// All the text of the log files in `folder` and its "logs" folder, among them
// those the collector renamed ("log_00003.txt00000") because another program
// had stored a file of that name first.
QByteArray readLogs(const QString& folder) {
    QByteArray all;
    QDirIterator it(folder, {QStringLiteral("log_*.txt*")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly)) all += file.readAll();
    }
    return all;
}

constexpr int kChildLines = 3000;

// A second program of the same start: logs kChildLines warnings tagged `tag`
// into `folder`, rotating every 4 KiB.
// A record of 100 KiB, as the reply body of a large list, into `folder`.
int runLongRecord(const char* folder) {
    auto logger = startLog(folder);
    qWarning("body: %s end", QByteArray(100 * 1024, 'x').constData());
    return 0;
}

int runChild(const char* tag, const char* folder) {
    auto logger = startLog(folder, 4096);
    for (int i = 0; i < kChildLines; ++i) qWarning("%s line %d", tag, i);
    return 0;
}

}  // namespace

class LauncherTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void logFolderFollowsTheEnvironment_data();
    void logFolderFollowsTheEnvironment();
    void messagesReachStderrAndTheLog_data();
    void messagesReachStderrAndTheLog();
    void exitsWithMinusOneWithoutTheClientModule_data();
    void exitsWithMinusOneWithoutTheClientModule();
    void twoProgramsRotatingOneFolderLoseNoLine();
    void programCarriesItsVersionRecord();
    void answersHelpAndVersionWithoutADisplay_data();
    void answersHelpAndVersionWithoutADisplay();
    void filesOthersCouldChangeAreNotLoaded();
    void settingsStayInTheUserFolder();
    void longRecordKeptWhole();

private:
    QTemporaryDir dir_;
};

void LauncherTest::logFolderFollowsTheEnvironment_data() {
    QTest::addColumn<QByteArray>("programData");
    QTest::addColumn<QByteArray>("stateHome");
    QTest::addColumn<QByteArray>("home");
    QTest::addColumn<QString>("expected");
    QTest::newRow("all-users folder set")
        << QByteArray("/pd") << QByteArray("/st") << QByteArray("/h") << "/pd/Tarvik/orvo_client_2/client";
    QTest::newRow("relative all-users folder ignored")
        << QByteArray("pd") << QByteArray("/st") << QByteArray("/h") << "/st/Tarvik/orvo_client_2/client";
    QTest::newRow("person's state folder")
        << QByteArray() << QByteArray("/st") << QByteArray("/h") << "/st/Tarvik/orvo_client_2/client";
    QTest::newRow("home only") << QByteArray() << QByteArray() << QByteArray("/h")
                               << "/h/.local/state/Tarvik/orvo_client_2/client";
    QTest::newRow("nothing") << QByteArray() << QByteArray() << QByteArray() << QString();
}

void LauncherTest::logFolderFollowsTheEnvironment() {
    QFETCH(QByteArray, programData);
    QFETCH(QByteArray, stateHome);
    QFETCH(QByteArray, home);
    QFETCH(QString, expected);
    const QByteArray saved[] = {qgetenv("PROGRAMDATA"), qgetenv("XDG_STATE_HOME"), qgetenv("HOME")};
    const auto set = [](const char* name, const QByteArray& value) {
        if (value.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, value);
    };
    set("PROGRAMDATA", programData);
    set("XDG_STATE_HOME", stateHome);
    set("HOME", home);
    const QString folder = QString::fromStdString(logFolder().string());
    set("PROGRAMDATA", saved[0]);
    set("XDG_STATE_HOME", saved[1]);
    set("HOME", saved[2]);
    QCOMPARE(folder, expected);
}

void LauncherTest::messagesReachStderrAndTheLog_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("word");
    QTest::addColumn<QByteArray>("severity");
    QTest::newRow("debug") << int(QtDebugMsg) << QByteArray("Debug") << QByteArray();
    QTest::newRow("info") << int(QtInfoMsg) << QByteArray("Info") << QByteArray("info");
    QTest::newRow("warning") << int(QtWarningMsg) << QByteArray("Warning") << QByteArray("warning");
    QTest::newRow("critical") << int(QtCriticalMsg) << QByteArray("Critical") << QByteArray("error");
    QTest::newRow("fatal") << int(QtFatalMsg) << QByteArray("Fatal") << QByteArray("fatal");
}

void LauncherTest::messagesReachStderrAndTheLog() {
    QFETCH(int, type);
    QFETCH(QByteArray, word);
    QFETCH(QByteArray, severity);
    const QString folder = dir_.filePath(QStringLiteral("table/") + QTest::currentDataTag());
    const QByteArray text = "Сообщение " + word;
    QByteArray err;
    {
        auto logger = startLog(folder.toStdString());
        StderrCapture capture(dir_.filePath(QStringLiteral("stderr.txt")));
        const QMessageLogContext context("qml/Main.qml", 42, "onClicked", "default");
        messageHandler(QtMsgType(type), context, QString::fromUtf8(text));
        const QMessageLogContext bare(nullptr, 0, nullptr, nullptr);
        messageHandler(QtMsgType(type), bare, QStringLiteral("bare"));
        err = capture.finish();
        logger->removeSink();
    }
    QCOMPARE(err, word + ": " + text + "\n(qml/Main.qml:42, onClicked)\n" + word + ": bare\n(:0, )\n");
    const QByteArray log = readLogs(folder);
    if (severity.isEmpty()) {
        QCOMPARE(log, QByteArray());
        return;
    }
    const QList<QByteArray> lines = log.split('\n');
    QCOMPARE(lines.size(), 5);
    QVERIFY2(lines[0].endsWith(" <" + severity + "> " + text), lines[0]);
    QCOMPARE(lines[1], QByteArray("( qml/Main.qml:42, onClicked )"));
    QVERIFY2(lines[2].endsWith(" <" + severity + "> bare"), lines[2]);
    QCOMPARE(lines[3], QByteArray("( :0,  )"));
}

void LauncherTest::exitsWithMinusOneWithoutTheClientModule_data() {
    QTest::addColumn<bool>("logFolderBlocked");
    QTest::newRow("with a log") << false;
    QTest::newRow("log folder cannot be made") << true;
}

void LauncherTest::exitsWithMinusOneWithoutTheClientModule() {
    QFETCH(bool, logFolderBlocked);
    // A copy of the program with no plug-ins beside it.
    const QString run = dir_.filePath(QStringLiteral("alone/") + QTest::currentDataTag());
    QVERIFY(QDir().mkpath(run + "/bin"));
    const QString program = run + "/bin/deskstart";
    QVERIFY(QFile::copy(QString::fromStdString(nuvex::orvo::testing::buildPath("bin/deskstart").string()),
                        program));
    const QString programData = run + "/data";
    if (logFolderBlocked) {
        QFile blocker(programData);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QML2_IMPORT_PATH"));
    env.remove(QStringLiteral("QML_IMPORT_PATH"));
    env.insert(QStringLiteral("PROGRAMDATA"), programData);
    env.insert(QStringLiteral("HOME"), run);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, QStringList());
    QVERIFY(process.waitForFinished(30000));
    const QByteArray err = process.readAllStandardError();
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 255);
    QVERIFY2(err.contains("Tarvik.Nuvex.Orvo.Client"), err);
    if (logFolderBlocked) {
        QVERIFY2(err.contains("cannot start the log"), err);
    } else {
        const QByteArray log = readLogs(programData + "/Tarvik/orvo_client_2/client");
        QVERIFY2(log.contains("<warning> ") && log.contains("Tarvik.Nuvex.Orvo.Client"), log);
    }
}

void LauncherTest::twoProgramsRotatingOneFolderLoseNoLine() {
    const QString folder = dir_.filePath(QStringLiteral("shared-log"));
    QProcess first;
    QProcess second;
    first.start(QCoreApplication::applicationFilePath(), {"--child", "first", folder});
    second.start(QCoreApplication::applicationFilePath(), {"--child", "second", folder});
    QVERIFY(first.waitForFinished(60000));
    QVERIFY(second.waitForFinished(60000));
    QCOMPARE(first.exitCode(), 0);
    QCOMPARE(second.exitCode(), 0);

    const QByteArray log = readLogs(folder);
    QSet<QByteArray> seen;
    for (const QByteArray& line : log.split('\n')) {
        const int at = line.indexOf("> ");
        if (at >= 0) seen.insert(line.mid(at + 2));
    }
    int lost = 0;
    for (const char* tag : {"first", "second"}) {
        for (int i = 0; i < kChildLines; ++i) {
            if (!seen.contains(QByteArray(tag) + " line " + QByteArray::number(i))) ++lost;
        }
    }
    QCOMPARE(lost, 0);
    QVERIFY(QDir(folder + "/logs").count() > 2);
}

void LauncherTest::programCarriesItsVersionRecord() {
    const nuvex::orvo::ModuleInfo info =
        nuvex::orvo::ModuleInfoImpl::instance().moduleInfo(nuvex::orvo::testing::buildPath("bin/deskstart"));
    QVERIFY(info.fileVersion.has_value());
    QCOMPARE(info.internalName.value_or(""), std::string("deskstart"));
    QCOMPARE(info.productName.value_or(""), std::string("orvo_client_2"));
}

void LauncherTest::answersHelpAndVersionWithoutADisplay_data() {
    QTest::addColumn<QString>("option");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");
    QTest::newRow("help") << "--help" << 0 << QByteArray("Usage: deskstart [--help | --version]")
                          << QByteArray();
    QTest::newRow("version") << "--version" << 0 << QByteArray("deskstart 2.0.0.0\n") << QByteArray();
    QTest::newRow("unknown") << "--frobnicate" << 2 << QByteArray()
                             << QByteArray("deskstart: unknown option --frobnicate\nUsage: deskstart");
}

// Answered before Qt looks for a display: without one, Qt would abort.
void LauncherTest::answersHelpAndVersionWithoutADisplay() {
    QFETCH(QString, option);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromUtf8(name));
    env.insert(QStringLiteral("PROGRAMDATA"), dir_.filePath(QStringLiteral("options")));
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QString::fromStdString(nuvex::orvo::testing::buildPath("bin/deskstart").string()),
                  {option});
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), exitCode);
    const QByteArray gotOut = process.readAllStandardOutput();
    const QByteArray gotErr = process.readAllStandardError();
    QVERIFY2(out.isEmpty() ? gotOut.isEmpty() : gotOut.startsWith(out), gotOut);
    QVERIFY2(err.isEmpty() ? gotErr.isEmpty() : gotErr.startsWith(err), gotErr);
}

// An extension's QML that an account other than root, the person, the
// service and the administrators could have written does not load.
void LauncherTest::filesOthersCouldChangeAreNotLoaded() {
    if (::geteuid() != 0) QSKIP("needs root to give files to other accounts");
    // Account-less ids: the check works on ids.
    constexpr uid_t kStranger = 61201;
    constexpr gid_t kDesktopUsers = 61211;
    const QString folder = dir_.filePath(QStringLiteral("extensions"));
    QVERIFY(QDir().mkpath(folder + "/shared"));
    QVERIFY(::chmod(dir_.path().toLocal8Bit().constData(), 0755) == 0);
    const auto make = [&](const QString& name, uid_t uid, gid_t gid, mode_t mode) {
        const QString path = folder + "/" + name;
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("import QtQml 2.15\nQtObject { objectName: \"loaded\" }\n");
        file.close();
        const QByteArray local = path.toLocal8Bit();
        QVERIFY(::chown(local.constData(), uid, gid) == 0);
        QVERIFY(::chmod(local.constData(), mode) == 0);
    };
    make(QStringLiteral("Own.qml"), 0, 0, 0644);
    make(QStringLiteral("Strangers.qml"), kStranger, kStranger, 0644);
    make(QStringLiteral("GroupWritable.qml"), 0, kDesktopUsers, 0664);
    make(QStringLiteral("shared/InAnOpenFolder.qml"), 0, 0, 0644);
    QVERIFY(::chown((folder + "/shared").toLocal8Bit().constData(), 0, kDesktopUsers) == 0);
    QVERIFY(::chmod((folder + "/shared").toLocal8Bit().constData(), 02775) == 0);

    TrustedFiles gate(nuvex::orvo::platform::localuser::desktopTrustedWriters());
    QQmlEngine engine;
    engine.setUrlInterceptor(&gate);
    const struct {
        const char* name;
        bool loads;
    } rows[] = {{"Own.qml", true},
                {"Strangers.qml", false},
                {"GroupWritable.qml", false},
                {"shared/InAnOpenFolder.qml", false}};
    for (const auto& row : rows) {
        QQmlComponent component(&engine, QUrl::fromLocalFile(folder + "/" + row.name));
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2((object != nullptr) == row.loads, row.name);
    }
}

// A record far longer than 16 KiB reaches the log whole.
void LauncherTest::longRecordKeptWhole() {
    const QString folder = dir_.filePath(QStringLiteral("long-record"));
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {"--child", "--long", folder});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitCode(), 0);
    const QByteArray log = readLogs(folder);
    QVERIFY2(log.contains("body: " + QByteArray(100 * 1024, 'x') + " end"),
             qPrintable(QStringLiteral("a record of %1 bytes").arg(log.size())));
}

// With APPDATA set and XDG_CONFIG_HOME not, as run.sh starts the program,
// the settings of the windows and of Qt's file dialog lie in APPDATA.
void LauncherTest::settingsStayInTheUserFolder() {
    const QByteArray config = qgetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_CONFIG_HOME");
    keepSettingsInUserFolder();
    const QString appData = qEnvironmentVariable("APPDATA") + "/";
    const QString windows = QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("tarvik"),
                                      QStringLiteral("orvo_client_2"))
                                .fileName();
    const QString dialogs = QSettings(QSettings::UserScope, QStringLiteral("QtProject")).fileName();
    qputenv("XDG_CONFIG_HOME", config);
    QVERIFY2(windows.startsWith(appData), qPrintable(windows));
    QVERIFY2(dialogs.startsWith(appData), qPrintable(dialogs));
}

int main(int argc, char** argv) {
    if (argc == 4 && qstrcmp(argv[1], "--child") == 0) {
        // Standard error is not the test's concern here.
        std::freopen("/dev/null", "w", stderr);
        if (qstrcmp(argv[2], "--long") == 0) return runLongRecord(argv[3]);
        return runChild(argv[2], argv[3]);
    }
    // Russian texts reach standard error in UTF-8.
    qputenv("LC_ALL", "C.UTF-8");
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_STATE_HOME", (home.path() + "/state").toLocal8Bit());
    qputenv("APPDATA", (home.path() + "/appdata").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toLocal8Bit());
    qputenv("PROGRAMDATA", (home.path() + "/programdata").toLocal8Bit());
    QCoreApplication app(argc, argv);
    LauncherTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "launcher_test.moc"
