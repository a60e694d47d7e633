// A person's walk through the desktop client on a display (xvfb-run), as
// deskstart starts it, against a real taskhub and the platform stand-in:
// the sign-in dialog, a wrong password, the main window, a notification on
// the bell and its list, closing (logout at taskhub, exit 0), and a start
// with taskhub down. Each step leaves a screen picture in
// build/<type>/desktop-walk/. Afterwards neither the password nor a token
// may be found in standard error or in the client's log.
//
// The test program plays two parts: without arguments it sets up the
// services and runs the client twice as a child of its own
// ("--child <phase> ..."), which starts the client through the launcher's
// library and drives it by objectName.
#include "deskstart/launcher.h"
#include "testing/loopback_http.h"
#include "testing/platform_standin.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <memory>

namespace {

using nuvex::orvo::testing::PlatformStandin;
using nuvex::orvo::testing::StandinUser;

const QString kUser = QStringLiteral("walker");
const QString kPassword = QStringLiteral("walk-pass-7301");
constexpr int kStepTimeoutMs = 20000;

// The child: one run of the client.

QQuickWindow* findWindow(const std::function<bool(QQuickWindow*)>& test) {
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        auto* quick = qobject_cast<QQuickWindow*>(window);
        if (quick && quick->isVisible() && test(quick)) return quick;
    }
    return nullptr;
}

// By objectName, through the visual tree (an item's QObject parent need not
// be its visual one).
QQuickItem* findItem(QQuickItem* root, const QString& name) {
    if (!root) return nullptr;
    if (root->objectName() == name) return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = findItem(child, name)) return found;
    return root->findChild<QQuickItem*>(name);
}

QQuickItem* item(QQuickWindow* window, const char* name) {
    return window ? findItem(window->contentItem(), QString::fromLatin1(name)) : nullptr;
}

class Driver {
public:
    Driver(QString shots, int step) : shots_(std::move(shots)), step_(step) {}

    void shot(QQuickWindow* window, const char* name) {
        QTest::qWait(300);  // fades and the first frame
        const QString file =
            QStringLiteral("%1/%2-%3.png").arg(shots_).arg(step_++, 2, 10, QChar('0')).arg(name);
        if (!window->grabWindow().save(file)) std::fprintf(stderr, "walk: no picture %s\n", qPrintable(file));
    }

    void click(QQuickWindow* window, QQuickItem* target) {
        if (!target) {
            std::fprintf(stderr, "walk: no item to click\n");
            return;
        }
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }

    void type(QQuickWindow* window, QQuickItem* field, const QString& text) {
        if (!field) {
            std::fprintf(stderr, "walk: no field to type into\n");
            return;
        }
        click(window, field);
        QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(window, Qt::Key_Backspace);
        for (const QChar ch : text) QTest::keyClick(window, ch.toLatin1());
    }

private:
    QString shots_;
    int step_;
};

#define WALK_CHECK(condition, what)                                \
    do {                                                           \
        if (!(condition)) {                                        \
            std::fprintf(stderr, "walk: step failed: %s\n", what); \
            return 2;                                              \
        }                                                          \
    } while (false)

QString errorText(QQuickWindow* dialog) {
    auto* screen = QQmlProperty::read(dialog, QStringLiteral("errorScreen")).value<QQuickItem*>();
    return screen && screen->isVisible() ? screen->property("text").toString() : QString();
}

bool wait(const std::function<bool()>& condition) {
    return QTest::qWaitFor(condition, kStepTimeoutMs);
}

// Points the client's local factory at the taskhub of this walk, which
// listens on a port of its own rather than the installed one.
void pointAtLocalService(QQmlEngine& engine, const QString& url) {
    QQmlComponent component(&engine);
    component.setData(
        QStringLiteral(
            "import QtQml 2.15\nimport Tarvik.Nuvex.Orvo.Deskflows 1.0 as D\n"
            "QtObject { Component.onCompleted: D.Services.requestFactory.init(undefined, \"%1\") }")
            .arg(url)
            .toUtf8(),
        QUrl());
    std::unique_ptr<QObject> done(component.create());
    if (!done) std::fprintf(stderr, "walk: %s\n", qPrintable(component.errorString()));
}

QQuickWindow* signInDialog() {
    return findWindow([](QQuickWindow* w) { return w->objectName() == QLatin1String("authDialog"); });
}

int childSignIn(nuvex::orvo::client::deskstart::Launcher& launcher, Driver& driver,
                std::uint16_t standinPort) {
    QQuickWindow* dialog = nullptr;
    WALK_CHECK(wait([&] { return (dialog = signInDialog()) != nullptr; }), "the sign-in dialog");
    driver.shot(dialog, "sign-in-dialog");

    driver.type(dialog, item(dialog, "usernameField"), kUser);
    driver.type(dialog, item(dialog, "password"), QStringLiteral("not-the-password"));
    driver.click(dialog, item(dialog, "okButton"));
    WALK_CHECK(
        wait([&] { return errorText(dialog) == QStringLiteral("Неверное имя пользователя или пароль"); }),
        "the wrong password's message");
    driver.shot(dialog, "wrong-password");

    auto* errorScreen = QQmlProperty::read(dialog, QStringLiteral("errorScreen")).value<QQuickItem*>();
    driver.click(dialog, errorScreen);
    WALK_CHECK(wait([&] { return !errorScreen->isVisible(); }), "the message clicked away");
    driver.type(dialog, item(dialog, "password"), kPassword);
    // The person has the name and password kept for the next start.
    driver.click(dialog, item(dialog, "savePassword"));
    WALK_CHECK(item(dialog, "savePassword")->property("checked").toBool(), "the save-password box ticked");
    driver.click(dialog, item(dialog, "okButton"));

    QQuickWindow* main = nullptr;
    WALK_CHECK(wait([&] {
                   return (main = findWindow(
                               [](QQuickWindow* w) { return item(w, "toolbar") != nullptr; })) != nullptr;
               }),
               "the main window");
    driver.shot(main, "main-window");

    // The sample extension subscribes once the client has started.
    WALK_CHECK(wait([&] {
                   const auto reply =
                       nuvex::orvo::testing::httpRequest(standinPort, "GET", "/__control/push");
                   return reply.body.find("\"subscribed\": 1") != std::string::npos ||
                          reply.body.find("\"subscribed\":1") != std::string::npos;
               }),
               "the push subscription");
    const std::string frame =
        R"({"event":"push","data":{"type":"notification","message_id":"walk-1","category":"info",)"
        R"("text":"Документ подписан"}})";
    nuvex::orvo::testing::httpRequest(standinPort, "POST", "/__control/push/send", frame);
    QQuickItem* bell = item(main, "bell");
    WALK_CHECK(bell, "the bell");
    QQuickItem* count = findItem(bell, QStringLiteral("count"));
    WALK_CHECK(wait([&] { return count && count->isVisible() && count->property("text").toString() == "1"; }),
               "1 on the bell");
    driver.shot(main, "bell-rings");
    driver.click(main, bell);
    WALK_CHECK(wait([&] {
                   auto* list = findWindow([](QQuickWindow* w) { return item(w, "list") != nullptr; });
                   auto* messages = findItem(bell, QStringLiteral("messages"));
                   return list != nullptr || (messages && messages->isVisible());
               }),
               "the list of notifications");
    QQuickWindow* listWindow = findWindow([](QQuickWindow* w) { return item(w, "list") != nullptr; });
    driver.shot(listWindow ? listWindow : main, "notifications");

    // The program ends from its event loop: close once that runs.
    QTimer::singleShot(0, main, [main] { main->close(); });
    return launcher.exec();
}

int childTaskhubDown(nuvex::orvo::client::deskstart::Launcher& launcher, Driver& driver) {
    QQuickWindow* dialog = nullptr;
    WALK_CHECK(wait([&] { return (dialog = signInDialog()) != nullptr; }), "the sign-in dialog");
    // What the last start kept comes back.
    WALK_CHECK(wait([&] {
                   return item(dialog, "usernameField")->property("text").toString() == kUser &&
                          item(dialog, "password")->property("text").toString() == kPassword;
               }),
               "the saved name and password");
    driver.shot(dialog, "saved-sign-in");
    driver.click(dialog, item(dialog, "okButton"));
    WALK_CHECK(
        wait([&] { return errorText(dialog).startsWith(QStringLiteral("Не запущена локальная служба")); }),
        "the message of a local service that is not running");
    WALK_CHECK(
        !findWindow([](QQuickWindow* w) { return w->title() == QStringLiteral("Ошибка локальной службы"); }),
        "no restart dialog");
    driver.shot(dialog, "taskhub-down");
    auto* errorScreen = QQmlProperty::read(dialog, QStringLiteral("errorScreen")).value<QQuickItem*>();
    driver.click(dialog, errorScreen);
    WALK_CHECK(wait([&] { return !errorScreen->isVisible(); }), "the message clicked away");
    QQuickItem* close = item(dialog, "closeButton");
    QTimer::singleShot(0, dialog, [&driver, dialog, close] { driver.click(dialog, close); });
    return launcher.exec();
}

int child(int argc, char** argv) {
    const QString phase = QString::fromLocal8Bit(argv[2]);
    const QString localUrl = QString::fromLocal8Bit(argv[3]);
    const QString shots = QString::fromLocal8Bit(argv[4]);
    const auto standinPort = static_cast<std::uint16_t>(QString::fromLocal8Bit(argv[5]).toUInt());
    nuvex::orvo::client::deskstart::Launcher launcher(argc, argv);
    if (!launcher.load()) return -1;
    pointAtLocalService(launcher.engine(), localUrl);
    if (phase == QLatin1String("sign-in")) {
        Driver driver(shots, 1);
        return childSignIn(launcher, driver, standinPort);
    }
    Driver driver(shots, 10);
    return childTaskhubDown(launcher, driver);
}

// The parent: the services, two runs of the client, the checks.

QByteArray readAll(const QString& folder) {
    QByteArray all;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly)) all += file.readAll();
    }
    return all;
}

bool copyFolder(const QString& from, const QString& to) {
    QDir().mkpath(to);
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = to + "/" + QDir(from).relativeFilePath(file);
        QDir().mkpath(QFileInfo(target).path());
        if (!QFile::copy(file, target)) return false;
    }
    return true;
}

class DesktopWalk : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void walk();
    void cleanupTestCase();

private:
    QProcessEnvironment environment() const;
    QByteArray runClient(const QString& phase, const QString& localUrl);

    QTemporaryDir root_;
    std::unique_ptr<PlatformStandin> standin_;
    QProcess taskhub_;
    QString localUrl_;
};

QProcessEnvironment DesktopWalk::environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"HOME", "APPDATA", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                             "XDG_STATE_HOME", "PROGRAMDATA", "SOFTCSP_ROOT"}) {
        const QString folder = root_.filePath(QString::fromLatin1(name));
        QDir().mkpath(folder);
        env.insert(QString::fromLatin1(name), folder);
    }
    env.remove(QStringLiteral("QML2_IMPORT_PATH"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("ru_RU.UTF-8"));
    return env;
}

void DesktopWalk::initTestCase() {
    QVERIFY(root_.isValid());
    QDir().mkpath(QStringLiteral(WALK_SHOTS));
    standin_ = std::make_unique<PlatformStandin>();
    StandinUser user;
    user.name = kUser.toStdString();
    user.password = kPassword.toStdString();
    standin_->addUser(user);

    const QProcessEnvironment env = environment();
    const QString data = env.value(QStringLiteral("PROGRAMDATA")) + "/Tarvik/orvo_client_2";
    const QString work = data + "/server";
    QDir().mkpath(work);
    QFile settings(work + "/global_settings.json");
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write(QStringLiteral("{\"server_url\":\"%1\"}\n")
                       .arg(QString::fromStdString(standin_->baseUrl()))
                       .toUtf8());
    settings.close();
    QVERIFY(copyFolder(QStringLiteral(WALK_EXTENSIONS), data + "/extensions"));

    QProcessEnvironment serviceEnv = env;
    serviceEnv.insert(QStringLiteral("TASKHUB_PORT"), QStringLiteral("0"));
    taskhub_.setProcessEnvironment(serviceEnv);
    taskhub_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    taskhub_.start(QStringLiteral(WALK_TASKHUB), QStringList());
    QVERIFY(taskhub_.waitForStarted());
    const QRegularExpression listening(QStringLiteral("listening on (127\\.0\\.0\\.1:[0-9]+)"));
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            const auto match = listening.match(QString::fromUtf8(readAll(work)));
            if (match.hasMatch()) localUrl_ = QStringLiteral("http://") + match.captured(1);
            return match.hasMatch();
        }(),
        20000);
}

QByteArray DesktopWalk::runClient(const QString& phase, const QString& localUrl) {
    QProcess client;
    client.setProcessEnvironment(environment());
    client.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--child"), phase, localUrl, QStringLiteral(WALK_SHOTS),
                  QString::number(standin_->port())});
    if (!client.waitForFinished(45000)) {
        client.kill();
        client.waitForFinished();
        QTest::qFail("the client did not end", __FILE__, __LINE__);
    }
    const QByteArray err = client.readAllStandardError();
    std::fwrite(err.constData(), 1, err.size(), stderr);
    if (client.exitStatus() != QProcess::NormalExit || client.exitCode() != 0)
        QTest::qFail(qPrintable(QStringLiteral("the %1 run ended with %2%3")
                                    .arg(phase)
                                    .arg(client.exitCode())
                                    .arg(client.exitStatus() == QProcess::CrashExit ? " (a crash)" : "")),
                     __FILE__, __LINE__);
    return err;
}

void DesktopWalk::walk() {
    QByteArray err = runClient(QStringLiteral("sign-in"), localUrl_);
    QVERIFY(!QTest::currentTestFailed());
    // Closing the window logged out at taskhub, which gave the server
    // token back as the person's last session ended.
    QTRY_VERIFY_WITH_TIMEOUT(!standin_->tokens().revoked.empty(), 10000);

    taskhub_.terminate();
    QVERIFY(taskhub_.waitForFinished(20000));
    err += runClient(QStringLiteral("taskhub-down"), localUrl_);
    QVERIFY(!QTest::currentTestFailed());

    // The QML of the client and its extension loads and runs without a
    // warning of its own.
    QVERIFY2(!err.contains("Warning: qrc:/") && !err.contains("Warning: file:/"), "a QML warning");
    QVERIFY2(!err.contains("Cyclic dependency"), "a cycle among the QML types");

    const QByteArray log =
        readAll(environment().value(QStringLiteral("PROGRAMDATA")) + "/Tarvik/orvo_client_2/client");
    QVERIFY2(!log.isEmpty(), "the client wrote no log");
    // The remembered names hold the password sealed, never in the clear.
    QByteArray names;
    QDirIterator files(root_.path(), {QStringLiteral("usernames.json")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly)) names += file.readAll();
    }
    QVERIFY2(names.contains(kUser.toUtf8()), "no remembered name");
    for (const QByteArray& text : {err, log, names}) {
        QVERIFY(!text.contains(kPassword.toUtf8()));
        QVERIFY(!text.contains("not-the-password"));
        QVERIFY2(!text.contains("eyJ"), "a token in the output");
        for (const std::string& token : standin_->tokens().issued) QVERIFY(!text.contains(token.c_str()));
    }
}

void DesktopWalk::cleanupTestCase() {
    if (taskhub_.state() != QProcess::NotRunning) {
        taskhub_.terminate();
        taskhub_.waitForFinished(20000);
    }
    standin_.reset();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 6 && QByteArray(argv[1]) == "--child") return child(argc, argv);
    QCoreApplication app(argc, argv);
    DesktopWalk walk;
    return QTest::qExec(&walk, argc, argv);
}

#include "desktop_walk.moc"
