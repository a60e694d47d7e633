// The native classes of the utility plug-in: validators, helpers, the error
// object, the lock file against a second process, and the HTTP client
// against a real loopback peer.
#include "peers.h"
#include "qml_cert.h"
#include "qml_lock_file.h"
#include "qml_logger.h"
#include "qml_window_geometry_store.h"
#include "toolbelt_helpers.h"
#include "validators.h"
#include "wipe_text.h"

#include "softcsp/testing/test_pki.h"
#include "testing/peer.h"
#include "testing/tree_paths.h"
#include "toolbelt/program_restart.h"
#include "toolbelt/qml_error_code.h"
#include "toolbelt/qml_netcall.h"
#include "utils/base64.h"

#include <sys/types.h>

#include <QApplication>
#include <QDialog>
#include <QLockFile>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCodec>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>
#include <unistd.h>

using namespace nuvex::orvo;
using namespace nuvex::orvo::client;

namespace {

// The second process of the lock tests: holds the lock until killed.
int holdLock(const char* path) {
    QLockFile lock(QString::fromLocal8Bit(path));
    // 0 switches off staleness by age, so an existing lock file counts as abandoned only when its
    // owner is gone.
    lock.setStaleLockTime(0);
    if (!lock.tryLock(0)) return 2;
    // Printed once the lock is held: the parent waits for this line before it tries the lock, and
    // takes the pid from it. std::endl flushes, since the process then sleeps for good.
    std::cout << "locked " << getpid() << std::endl;
    // pause() returns after a handled signal, hence the loop. The test ends the process by
    // SIGKILL, so QLockFile's destructor does not run and the lock file stays behind, as the
    // stale-lock step needs.
    for (;;) pause();
}

// The restart tests run a copy of this program: "--restart" asks it to start
// itself again, "--replace-then-restart FILE" first puts FILE where the copy
// lies, "--restart-twice" asks twice, as two parts of the program may. The
// instance started again has no arguments and only adds a line to the file
// named by ORVO_RESTART_MARKER.
int restartTwice() {
    // Both answers go out in one line without a separator, so two successes read "11".
    const bool first = restartRunningProgram();
    const bool second = restartRunningProgram();
    std::cout << first << second << std::endl;
    return 0;
}

int restartChild(bool replaceFirst, const char* replacement) {
    if (replaceFirst) {
        // Read before the rename: once another file has taken the path, the kernel's link for this
        // process names a deleted file.
        const auto self = std::filesystem::read_symlink("/proc/self/exe");
        // Linux does not let a running program's file be opened for writing, so the new one is
        // written beside it and renamed over it. The process keeps running from the old inode
        // while the path leads to the new file.
        std::filesystem::copy_file(replacement, self.string() + ".new");
        std::filesystem::rename(self.string() + ".new", self);
    }
    std::cout << (restartRunningProgram() ? "started" : "refused") << std::endl;
    return 0;
}

}  // namespace

// Qt Test runs the private slots in the order declared, and a slot ending in _data fills the table
// for the slot it is named after. A test has to be declared here to run. The tests share one
// process and its environment, so one that sets a variable also unsets it.
class ToolbeltTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void validators_data();
    void validators();
    void checkValue_data();
    void checkValue();
    void stoul_data();
    void stoul();
    void errorCode();
    void wipesLeaveNoZeroBytes();
    void textFiles();
    void createTextFileReportsFailure();
    void lockAgainstSecondProcess();
    void restartStartsOnlyTheRunningFile();
    void restartStartsOneCopy();
    void lockWithoutPath();
    void netcall();
    void netcallStatusAndMethods();
    void netcallInterrupt();
    void netcallCollectedMidRun();
    void certFields();
    void certBadText();
    void certSubjectWithCommaQuoteAndEquals();
    void certStore();
    void logger();
    void moduleVersion();
};

// One table serves all the validators. `method` picks the validator, `b` is the BIK for "bank"
// alone, and `flag` is entrepreneur for "ogrn" and "inn" and rkc for "bank"; the others ignore it.
// Column names and types must match the QFETCH lines in validators().
void ToolbeltTest::validators_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("flag");
    QTest::addColumn<bool>("expected");
    QTest::newRow("ogrn") << "ogrn"
                          << "1234567890127"
                          << "" << false << true;
    QTest::newRow("ogrn wrong digit") << "ogrn"
                                      << "1234567890128"
                                      << "" << false << false;
    QTest::newRow("ogrn real") << "ogrn"
                               << "1027700132195"
                               << "" << false << true;
    // Fifteen digits are checked with the divisor 13: 12345678901234 modulo 13 is 3, the last
    // digit.
    QTest::newRow("ogrnip") << "ogrn"
                            << "123456789012343"
                            << "" << true << true;
    QTest::newRow("ogrn 13 as entrepreneur") << "ogrn"
                                             << "1234567890127"
                                             << "" << true << false;
    QTest::newRow("ogrn letter") << "ogrn"
                                 << "12345678901a7"
                                 << "" << false << false;
    // The weighted sum is 14+28+0+21+0+72+12+48+72 = 267, and 267 modulo 11 is 3, the tenth digit.
    QTest::newRow("inn 10 real") << "inn"
                                 << "7707083893"
                                 << "" << false << true;
    QTest::newRow("inn 10 wrong") << "inn"
                                  << "7707083894"
                                  << "" << false << false;
    QTest::newRow("inn 10 as entrepreneur") << "inn"
                                            << "7707083893"
                                            << "" << true << false;
    // Two control digits: the first ten digits sum to 148, which leaves 5, and the first eleven to
    // 141, which leaves 9.
    QTest::newRow("inn 12 real") << "inn"
                                 << "500100732259"
                                 << "" << true << true;
    QTest::newRow("inn 12 second digit wrong") << "inn"
                                               << "500100732258"
                                               << "" << true << false;
    // 5 * 2 = 10: the control value 10 means the digit 0.
    QTest::newRow("inn control 10 means 0") << "inn"
                                            << "5000000000"
                                            << "" << false << true;
    QTest::newRow("okpo 4") << "okpo"
                            << "1234"
                            << "" << false << true;
    QTest::newRow("okpo 14") << "okpo"
                             << "12345678901234"
                             << "" << false << true;
    QTest::newRow("okpo 3") << "okpo"
                            << "123"
                            << "" << false << false;
    QTest::newRow("okpo 15") << "okpo"
                             << "123456789012345"
                             << "" << false << false;
    QTest::newRow("ks 301") << "ks"
                            << "30101810400000000225"
                            << "" << false << true;
    QTest::newRow("ks 302") << "ks"
                            << "30201810400000000225"
                            << "" << false << false;
    QTest::newRow("rs 20") << "rs"
                           << "40702810900000000001"
                           << "" << false << true;
    QTest::newRow("rs 21") << "rs"
                           << "407028109000000000012"
                           << "" << false << false;
    QTest::newRow("snils real") << "snils"
                                << "11223344595"
                                << "" << false << true;
    QTest::newRow("snils wrong") << "snils"
                                 << "11223344596"
                                 << "" << false << false;
    // Sums of 100, 101 and 202 all expect "00".
    QTest::newRow("snils sum 100") << "snils"
                                   << "92000010000"
                                   << "" << false << true;
    // 81+16+3+1 = 101, one above the row before. Both sums lie between the branches for below 100
    // and above 101, so the expected control keeps its initial 0.
    QTest::newRow("snils sum 101") << "snils"
                                   << "92000010100"
                                   << "" << false << true;
    QTest::newRow("snils sum 202") << "snils"
                                   << "99700000000"
                                   << "" << false << true;
    // 81+72+49 = 202. Modulo 100 that would give 02, but the divisor is 101, so only 00 passes.
    QTest::newRow("snils sum 202 not 02") << "snils"
                                          << "99700000002"
                                          << "" << false << false;
    QTest::newRow("snils non-digit") << "snils"
                                     << "1122334459a"
                                     << "" << false << false;
    QTest::newRow("snils non-digit body") << "snils"
                                          << "1122334a595"
                                          << "" << false << false;
    QTest::newRow("bik") << "bik"
                         << "044525225"
                         << "" << false << true;
    QTest::newRow("bik short") << "bik"
                               << "04452522"
                               << "" << false << false;
    // The BIK's last three digits, 225, add 4+2+5 = 11 and the account adds 49. The total of 60
    // ends in 0, so the pair matches.
    QTest::newRow("banking real") << "bank"
                                  << "40702810438000060473"
                                  << "044525225" << false << true;
    // The ninth digit is 9 instead of 4: its product with 3 ends in 7 and not in 2, so the total
    // becomes 65 and is refused.
    QTest::newRow("banking wrong") << "bank"
                                   << "40702810938000060473"
                                   << "044525225" << false << false;
    // With rkc the prefix is a 0 and the BIK's fifth and sixth digits, here 025. It adds 7 to the
    // account's 33, which makes 40.
    QTest::newRow("banking rkc") << "bank"
                                 << "30101810400000000225"
                                 << "044525225" << true << true;
    // "T" stands for 8 wherever it is.
    QTest::newRow("banking currency letter") << "bank"
                                             << "40702T10438000060473"
                                             << "044525225" << false << true;
    QTest::newRow("banking short bik") << "bank"
                                       << "40702810438000060473"
                                       << "04452" << false << false;
}

void ToolbeltTest::validators() {
    QFETCH(QString, method);
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, flag);
    QFETCH(bool, expected);
    const QmlValidate v;
    // A method name that matches no line below leaves this false, so a new row must spell its
    // method exactly as here.
    bool result = false;
    if (method == "ogrn") result = v.validateOgrn(a, flag);
    if (method == "inn") result = v.validateInn(a, flag);
    if (method == "okpo") result = v.validateOkpo(a);
    if (method == "ks") result = v.validateKs(a);
    if (method == "rs") result = v.validateRs(a);
    if (method == "snils") result = v.validateSnils(a);
    if (method == "bik") result = v.validateBik(a);
    if (method == "bank") result = v.validateBankingDetails(a, b, flag);
    QCOMPARE(result, expected);
}

void ToolbeltTest::checkValue_data() {
    QTest::addColumn<QString>("number");
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty") << "" << 1 << "0";
    // 1*1 + 2*2 + 3*3 = 14 -> 3.
    QTest::newRow("digits") << "123" << 1 << "3";
    // А is 1, Б is 2.
    QTest::newRow("cyrillic") << "АБ" << 1 << "5";
    // Latin look-alikes share the numbers: "A" is 1, "B" is 3.
    QTest::newRow("latin") << "AB" << 1 << "7";
    QTest::newRow("lower latin upper-cased") << "ab" << 1 << "7";
    // Lower-case Cyrillic counts 0 whatever the locale.
    QTest::newRow("lower cyrillic") << "аб" << 1 << "0";
    // After the weight 10 comes 1: 1*10 + 1*1 = 11 -> 0.
    QTest::newRow("weights wrap") << "00000000011" << 1 << "0";
    // 0 + 10 = 10 with start 1, then 0*3 + 5*4 = 20 -> 9 with start 3.
    QTest::newRow("ten retries with start 3") << "05" << 1 << "9";
    // 10 with start 1 and again 10 with start 3.
    QTest::newRow("ten twice") << "281" << 1 << "0";
    // 10 with another start is 0.
    QTest::newRow("ten with start 2") << "5" << 2 << "0";
}

void ToolbeltTest::checkValue() {
    QFETCH(QString, number);
    QFETCH(int, start);
    QFETCH(QString, expected);
    QCOMPARE(RoskaznaUtils().checkValue(number, start), expected);
}

// Base 0 lets the prefix choose: 0x for hexadecimal, a leading 0 for octal. Results come back as
// decimal text.
void ToolbeltTest::stoul_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("base");
    QTest::addColumn<QString>("expected");
    QTest::newRow("hex") << "ff" << 16 << "255";
    QTest::newRow("prefix") << "0x10" << 0 << "16";
    QTest::newRow("octal prefix") << "010" << 0 << "8";
    QTest::newRow("spaces and plus") << "  +42z" << 10 << "42";
    QTest::newRow("minus wraps") << "-1" << 10 << "4294967295";
    QTest::newRow("32-bit max") << "4294967295" << 10 << "4294967295";
    QTest::newRow("overflow saturates") << "4294967296" << 10 << "4294967295";
    // This number does not fit 64 bits either, so the limit has to hold also where a wider parse
    // itself overflows.
    QTest::newRow("far overflow") << "999999999999999999999999" << 10 << "4294967295";
    QTest::newRow("no number") << "zz" << 10 << "0";
    QTest::newRow("empty") << "" << 10 << "0";
}

void ToolbeltTest::stoul() {
    QFETCH(QString, text);
    QFETCH(int, base);
    QFETCH(QString, expected);
    QCOMPARE(Toolbelt().stoul(text, base), expected);
}

void ToolbeltTest::errorCode() {
    QmlErrorCode error;
    QCOMPARE(error.code(), 0);
    QCOMPARE(error.category(), QStringLiteral("system"));
    QVERIFY(error.success());
    QSignalSpy changed(&error, &QmlErrorCode::changed);
    error.reset(std::error_code(0, std::generic_category()), QStringLiteral("x"));
    QVERIFY(error.success());
    QCOMPARE(error.details(), QStringLiteral("x"));
    error.reset(std::make_error_code(std::io_errc::stream));
    QCOMPARE(error.category(), QStringLiteral("iostream"));
    QCOMPARE(error.details(), QString::fromStdString(std::make_error_code(std::io_errc::stream).message()));
    QVERIFY(!error.success());
    QmlErrorCode copy(error);
    QCOMPARE(copy.code(), 1);
    QmlErrorCode other;
    other = error;
    QCOMPARE(other.category(), QStringLiteral("iostream"));
    // One signal for each reset of `error`. Copying from it and assigning from it add none.
    QCOMPARE(changed.count(), 2);
}

void ToolbeltTest::wipesLeaveNoZeroBytes() {
    // A long text, so that a byte of 0 would show up if the generator made one.
    QString text(4096, QChar('s'));
    // QString shares its buffer between copies until one is written to, so this copy points at the
    // characters about to be wiped.
    const QString shared = text;
    wipeText(text);
    QCOMPARE(shared, QString(4096, QChar('s')));  // a shared buffer is not touched
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.constData());
    // Two bytes for each QChar. The high byte of every 's' was 0 before, so the loop also shows
    // that whole code units were overwritten. If zeros were allowed, 8192 random bytes would
    // almost surely contain one.
    for (int i = 0; i < text.size() * 2; ++i) QVERIFY(bytes[i] != 0);

    QmlNetcallRequest request;
    // The setter keeps the password and wipes the caller's variable, so it is given a named
    // string. The literal lives in static data; the wipe must first give the string a buffer of
    // its own.
    QString password = QStringLiteral("secret");
    request.setPassword(password);
    QCOMPARE(request.password(), QStringLiteral("secret"));
    QVERIFY(password != QStringLiteral("secret"));
    QVERIFY(!password.contains(QChar(0)));
}

void ToolbeltTest::textFiles() {
    QTemporaryDir dir;
    const Toolbelt utils;
    const QString path = dir.path() + "/a/b/c.txt";
    QmlErrorCode* result = utils.createTextFile(path, QStringLiteral("Привет"));
    QVERIFY(result->success());
    // No QML engine is involved here to own the returned object, so the test deletes it.
    delete result;
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The raw bytes are compared, since a read with the same wrong code page as the write would
    // hide the mistake. The word takes 6 bytes in windows-1251 and 12 in UTF-8.
    QCOMPARE(file.readAll(), QTextCodec::codecForName("windows-1251")->fromUnicode(QStringLiteral("Привет")));
    QCOMPARE(utils.readTextFile(path), QStringLiteral("Привет"));
    // A path given as a file URL is accepted too, but the prefix counts only in lower case; in
    // capitals the read yields an empty string.
    QCOMPARE(utils.readTextFile("file://" + path), QStringLiteral("Привет"));
    QCOMPARE(utils.readTextFile("FILE://" + path), QString());
    QCOMPARE(utils.readTextFileWithEncoding(path, "no-such-codec"), QString());
    QCOMPARE(utils.readBinaryFileAsBase64(path),
             QString::fromLatin1(QTextCodec::codecForName("windows-1251")->fromUnicode("Привет").toBase64()));
    QCOMPARE(utils.readBinaryFileAsBase64(dir.path() + "/missing"), QString());
    const QString uuid = utils.generateUuid();
    // 32 hexadecimal digits and 4 hyphens, without the braces QUuid prints by default.
    QCOMPARE(uuid.size(), 36);
    QCOMPARE(uuid.count('-'), 4);
}

void ToolbeltTest::createTextFileReportsFailure() {
    QTemporaryDir dir;
    // A folder where the file should be: the open fails.
    QVERIFY(QDir().mkpath(dir.path() + "/taken"));
    std::unique_ptr<QmlErrorCode> error(Toolbelt().createTextFile(dir.path() + "/taken", "x"));
    QVERIFY(!error->success());
    QCOMPARE(error->category(), QStringLiteral("iostream"));
    QCOMPARE(error->details(), dir.path() + "/taken");
    // A file where a folder should be.
    std::unique_ptr<QmlErrorCode> folder(
        Toolbelt().createTextFile(dir.path() + "/taken/../c.txt/d.txt", "x"));
    QVERIFY(!folder->success() || QFile::exists(dir.path() + "/c.txt/d.txt"));
}

void ToolbeltTest::restartStartsOnlyTheRunningFile() {
    QTemporaryDir dir;
    const std::string marker = (dir.path() + "/restarted").toStdString();
    // Children inherit the environment, and so does the instance they start. That instance learns
    // from it which file to write, as it gets no arguments.
    qputenv("ORVO_RESTART_MARKER", QByteArray::fromStdString(marker));
    for (const bool replace : {false, true}) {
        std::filesystem::remove(marker);
        // A copy of its own for each round: the instance the first one
        // started may still be running from its file.
        const std::string program = (dir.path() + (replace ? "/replaced" : "/program")).toStdString();
        std::filesystem::copy_file(QCoreApplication::applicationFilePath().toStdString(), program);
        std::vector<std::string> command{program, "--restart"};
        // The file put in its place is this program too: started, it would
        // leave the mark.
        if (replace)
            command = {program, "--replace-then-restart",
                       QCoreApplication::applicationFilePath().toStdString()};
        transfer_testing::Process child(command, true);
        const std::string said = child.readLine();
        QCOMPARE(QString::fromStdString(said),
                 replace ? QStringLiteral("refused") : QStringLiteral("started"));
        if (!replace) {
            // The new instance is not a direct child of this process, so its mark is all there is
            // to wait for: at most 800 * 25 ms = 20 seconds.
            for (int i = 0; i < 800 && !std::filesystem::exists(marker); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
            QVERIFY(std::filesystem::exists(marker));
        }
    }
    // Removed here because main takes a start without arguments and with this variable for a
    // restarted instance.
    qunsetenv("ORVO_RESTART_MARKER");
    // Nothing started the replaced file.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The last round is the replaced one, and it began by removing the mark, so a file found here
    // would mean that the replacement was started.
    QVERIFY(!std::filesystem::exists(marker));
}

// Two requests of one process start one copy; both are told it started.
void ToolbeltTest::restartStartsOneCopy() {
    QTemporaryDir dir;
    const std::string marker = (dir.path() + "/restarted").toStdString();
    qputenv("ORVO_RESTART_MARKER", QByteArray::fromStdString(marker));
    const std::string program = (dir.path() + "/program").toStdString();
    std::filesystem::copy_file(QCoreApplication::applicationFilePath().toStdString(), program);
    transfer_testing::Process child({program, "--restart-twice"}, true);
    QCOMPARE(QString::fromStdString(child.readLine()), QStringLiteral("11"));
    qunsetenv("ORVO_RESTART_MARKER");
    for (int i = 0; i < 800 && !std::filesystem::exists(marker); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    // A second copy would have written by now as well.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // main opens the mark for appending, so two started copies would leave two lines and the
    // comparison would fail.
    std::ifstream in(marker);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    QCOMPARE(QString::fromStdString(all), QStringLiteral("restarted\n"));
}

void ToolbeltTest::lockAgainstSecondProcess() {
    QTemporaryDir dir;
    const QString path = dir.path() + "/orvo_update.lock";
    auto holder = std::make_unique<transfer_testing::Process>(
        std::vector<std::string>{QCoreApplication::applicationFilePath().toStdString(), "--hold-lock",
                                 path.toStdString()},
        true);
    const std::string line = holder->readLine();
    QVERIFY(line.rfind("locked ", 0) == 0);
    const pid_t pid = std::stoi(line.substr(7));

    QQmlEngine engine;
    QQmlComponent component(&engine);
    // tryLock reports through a JavaScript callback, so a small scene provides one. `outcome` goes
    // back to undefined at each call, which C++ sees as an invalid QVariant; isValid() therefore
    // tells that this call's callback has run.
    component.setData(
        "import QtQml 2.2\n"
        "QtObject { property var outcome: undefined\n"
        "  function take(lock, ms) { outcome = undefined; lock.tryLock(ms, function (r) { outcome = r }) } }",
        QUrl());
    std::unique_ptr<QObject> scene(component.create());
    QVERIFY2(scene, qPrintable(component.errorString()));
    auto* lock = new QmlLockFile(scene.get());
    // An object created in C++ has no QML context. This gives it one, through which qmlEngine()
    // can find the engine.
    QQmlEngine::setContextForObject(lock, engine.rootContext());
    lock->setLockFilePath(path);
    lock->setStaleLockTime(0);

    // A live owner: refused at once, whatever the age, with LockFailedError.
    QMetaObject::invokeMethod(scene.get(), "take", Q_ARG(QVariant, QVariant::fromValue<QObject*>(lock)),
                              Q_ARG(QVariant, 0));
    QTRY_VERIFY(scene->property("outcome").isValid());
    QCOMPARE(scene->property("outcome").toBool(), false);
    QCOMPARE(lock->error(), QmlLockFile::LockFailedError);
    // The lock information must name the process that printed its pid. Removing the file is
    // refused as long as that process lives.
    QCOMPARE(lock->getLockInfo().value("pid").toLongLong(), static_cast<qint64>(pid));
    QVERIFY(!lock->removeStaleLockFile());

    // The owner dies without cleaning up: its lock is stale and is taken.
    ::kill(pid, SIGKILL);
    holder.reset();
    QMetaObject::invokeMethod(scene.get(), "take", Q_ARG(QVariant, QVariant::fromValue<QObject*>(lock)),
                              Q_ARG(QVariant, 1000));
    // SIGKILL left the lock file in place, so success here means a takeover, and the recorded pid
    // changes to this process.
    QTRY_VERIFY(scene->property("outcome").isValid());
    QCOMPARE(scene->property("outcome").toBool(), true);
    QVERIFY(lock->locked());
    QCOMPARE(lock->getLockInfo().value("pid").toLongLong(), static_cast<qint64>(getpid()));

    // A new path lets go of the old lock.
    lock->setLockFilePath(dir.path() + "/other.lock");
    // If the old lock had been kept, its file would still name this live process, and a second
    // QLockFile on the same path would fail.
    QLockFile probe(path);
    QVERIFY(probe.tryLock(0));
}

void ToolbeltTest::lockWithoutPath() {
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(
        "import QtQml 2.2\n"
        "QtObject { property var outcome: undefined\n"
        "  function take(lock) { lock.tryLock(1000, function (r) { outcome = r }) } }",
        QUrl());
    std::unique_ptr<QObject> scene(component.create());
    auto* lock = new QmlLockFile(scene.get());
    QCOMPARE(lock->error(), QmlLockFile::Uninitialized);
    QMetaObject::invokeMethod(scene.get(), "take", Q_ARG(QVariant, QVariant::fromValue<QObject*>(lock)));
    // The callback has to come even though there is nothing to lock, or QML code that waits for it
    // would hang. It gets false.
    QTRY_VERIFY(scene->property("outcome").isValid());
    QCOMPARE(scene->property("outcome").toBool(), false);
    QVERIFY(!lock->removeStaleLockFile());
    QVERIFY(lock->getLockInfo().isEmpty());
}

namespace {

// Starts the request and waits for finished.
bool run(QmlNetcallRequest& request, int timeoutMs = 20000) {
    // The spy is connected before start(), but wait() counts only signals that arrive while it
    // runs. The helper thus relies on finished coming through the event loop and not from inside
    // start().
    QSignalSpy finished(&request, &QmlNetcallRequest::finished);
    request.start();
    // False means that the time ran out, not that the request failed; failures are found in
    // error().
    return finished.wait(timeoutMs);
}

}  // namespace

void ToolbeltTest::netcall() {
    transfer_testing::PythonHttpPeer peer;
    QmlNetcall client;
    client.setBaseUrl(QString::fromStdString(peer.url()));
    client.settings()->setUserAgent(QStringLiteral("orvo-qml"));

    QmlNetcallRequest request(&client);
    request.setPathQuery(QStringLiteral("/echo"));
    request.setContentType(QStringLiteral("application/json"));
    request.setRequestHeaders({{QStringLiteral("X-Custom"), QStringLiteral("значение")}});
    request.setRequestBody(QByteArrayLiteral("{\"a\":1}"));
    QString user = QStringLiteral("пользователь");
    QString password = QStringLiteral("пароль");
    request.setUsername(user);
    request.setPassword(password);
    std::atomic<unsigned> uploaded{0};
    request.setProgressCallback([&](unsigned, unsigned, unsigned, unsigned ulNow) { uploaded = ulNow; });
    QSignalSpy started(&request, &QmlNetcallRequest::started);
    QVERIFY(run(request));
    QCOMPARE(started.count(), 1);
    QVERIFY2(request.error()->success(), qPrintable(request.error()->details()));
    QCOMPARE(request.responseBody(), QByteArrayLiteral("{\"a\":1}"));
    const QVariantMap headers = request.responseHeaders();
    // No method was set; with a body given, the request goes out as POST.
    QCOMPARE(headers.value("X-Echo-Method").toString(), QStringLiteral("POST"));
    QCOMPARE(headers.value("X-Echo-X-Custom").toString(), QStringLiteral("значение"));
    QCOMPARE(headers.value("X-Echo-User-Agent").toString(), QStringLiteral("orvo-qml"));
    // Basic authentication: base64 of the UTF-8 text user:password. The expected pair is spelled
    // out again because setPassword has overwritten `password`.
    QCOMPARE(headers.value("X-Echo-Authorization").toString(),
             "Basic " + QString::fromLatin1(QStringLiteral("пользователь:пароль").toUtf8().toBase64()));
    // The body {"a":1} is seven bytes long, and the last progress report must have counted them
    // all.
    QCOMPARE(uploaded.load(), 7u);

    // The request's own base URL wins for that request only.
    QmlNetcall other;
    // Nothing is expected to listen on port 1, so the request can succeed only if its own base URL
    // is used.
    other.setBaseUrl(QStringLiteral("http://127.0.0.1:1"));
    QmlNetcallRequest redirected(&other);
    redirected.setBaseUrl(QString::fromStdString(peer.url()));
    redirected.setPathQuery(QStringLiteral("/status?code=200&header=X-ORVO-Token:abc"));
    redirected.setMethod(QStringLiteral("GET"));
    QVERIFY(run(redirected));
    QVERIFY(redirected.error()->success());
    QCOMPARE(redirected.responseHeaders().value("X-ORVO-Token").toString(), QStringLiteral("abc"));

    // Without a client nothing happens.
    QmlNetcallRequest orphan;
    QSignalSpy orphanStarted(&orphan, &QmlNetcallRequest::started);
    orphan.start();
    QCOMPARE(orphanStarted.count(), 0);
}

void ToolbeltTest::netcallStatusAndMethods() {
    transfer_testing::PythonHttpPeer peer;
    QmlNetcall client;
    client.setBaseUrl(QString::fromStdString(peer.url()));

    QmlNetcallRequest missing(&client);
    missing.setPathQuery(QStringLiteral("/status?code=404"));
    QVERIFY(run(missing));
    QVERIFY(!missing.error()->success());
    QCOMPARE(missing.error()->category(), QStringLiteral("http"));
    QCOMPARE(missing.error()->code(), 404);

    // A method the client does not speak is an error, and nothing is sent.
    QmlNetcallRequest put(&client);
    put.setMethod(QStringLiteral("PUT"));
    put.setPathQuery(QStringLiteral("/echo"));
    QVERIFY(run(put));
    QVERIFY(!put.error()->success());
    QCOMPARE(put.error()->category(), QStringLiteral("toolbelt"));
    QVERIFY(put.responseBody().isEmpty());

    // A connection refused is the transport's error.
    QmlNetcall closed;
    closed.setBaseUrl(QStringLiteral("http://127.0.0.1:1"));
    QmlNetcallRequest refused(&closed);
    refused.setPathQuery(QStringLiteral("/x"));
    QVERIFY(run(refused));
    QCOMPARE(refused.error()->category(), QStringLiteral("curl"));
    // 7 is curl's code for a failed connection.
    QCOMPARE(refused.error()->code(), 7);
}

void ToolbeltTest::netcallInterrupt() {
    transfer_testing::PythonHttpPeer peer;
    QmlNetcall client;
    client.setBaseUrl(QString::fromStdString(peer.url()));
    QmlNetcallRequest stalled(&client);
    stalled.setMethod(QStringLiteral("GET"));
    stalled.setPathQuery(QStringLiteral("/stall?after=10"));
    QSignalSpy finished(&stalled, &QmlNetcallRequest::finished);
    stalled.start();
    // Gives the transfer time to get under way, so that the interrupt hits a running request.
    QTest::qWait(200);
    client.interrupt(true);
    QVERIFY(finished.wait(10000));
    QVERIFY(!stalled.error()->success());
    QCOMPARE(stalled.error()->category(), QStringLiteral("curl"));

    // Still interrupted: a new transfer stops too; cleared, it runs.
    QmlNetcallRequest later(&client);
    later.setMethod(QStringLiteral("GET"));
    later.setPathQuery(QStringLiteral("/status?code=200"));
    // This path would answer 200; the failure comes from the client's flag alone. The same request
    // object is started again once the flag is cleared.
    QVERIFY(run(later));
    QVERIFY(!later.error()->success());
    client.interrupt(false);
    QVERIFY(run(later));
    QVERIFY(later.error()->success());

    // The request's own interrupt.
    stalled.start();
    QTest::qWait(200);
    stalled.interrupt();
    // The spy already holds the first finished, but wait() counts from its own start, so the
    // second run must deliver a new one.
    QVERIFY(finished.wait(10000));
    QVERIFY(!stalled.error()->success());
}

void ToolbeltTest::netcallCollectedMidRun() {
    transfer_testing::PythonHttpPeer peer;
    QmlNetcall client;
    client.setBaseUrl(QString::fromStdString(peer.url()));
    // Held by pointer so that it can be destroyed in the middle of a transfer, while its client
    // still exists.
    auto request = std::make_unique<QmlNetcallRequest>(&client);
    request->setMethod(QStringLiteral("GET"));
    request->setPathQuery(QStringLiteral("/stall?after=10"));
    request->start();
    QTest::qWait(200);
    // Interrupts and waits; the sanitizer runs catch a task that outlives it.
    request.reset();
    // Gives events left over from the destroyed request a chance to run. There is nothing to
    // compare: the test passes if it neither crashes nor hangs.
    QTest::qWait(50);
}

namespace {

nuvex::orvo::testing::PeerResult tool(const softcsp::testing::ScopedRoot& root,
                                      std::vector<std::string> args) {
    // The tool's path and --root go in front, so callers write only the subcommand and its
    // operands. `args` is a copy.
    args.insert(args.begin(),
                {nuvex::orvo::testing::buildPath("bin/softcsp").string(), "--root", root.path().string()});
    return nuvex::orvo::testing::runPeer(args);
}

// Base64 of the .cer file's bytes in one string, the form that setBase64 takes and base64()
// returns.
QString pkiBase64(const char* name) {
    return QString::fromStdString(toBase64(softcsp::testing::pkiFile(std::string(name) + ".cer")));
}

// The subject's common name as the openssl command reads it.
QString opensslCommonName(const std::string& pem) {
    // A second reader, independent of QmlCert. The multiline option puts each field on its own
    // line, and utf8 with -esc_msb leaves Cyrillic unescaped.
    const auto result = nuvex::orvo::testing::runPeer(
        {"openssl", "x509", "-in", pem, "-noout", "-subject", "-nameopt", "multiline,utf8,-esc_msb"});
    for (const QString& line : QString::fromStdString(result.out).split('\n')) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith("commonName")) return trimmed.section(" = ", 1);
    }
    return {};
}

}  // namespace

void ToolbeltTest::certFields() {
    softcsp::testing::ScopedRoot root;
    QCOMPARE(tool(root, {"import", "c-user256", "--cert", softcsp::testing::pkiPath("user256.pem"), "--key",
                         softcsp::testing::pkiPath("user256.key"), "--no-pin"})
                 .exitCode,
             0);
    // Together with the import above this gives the certificate a key container that keyInfo() can
    // find; user512, added to no store here, has none.
    QCOMPARE(tool(root, {"store", "add", "MY", softcsp::testing::pkiPath("user256.pem")}).exitCode, 0);

    QmlCert cert;
    QSignalSpy changed(&cert, &QmlCert::changed);
    cert.setBase64(pkiBase64("user256"));
    QVERIFY(cert.isCert());
    QCOMPARE(changed.count(), 1);
    QCOMPARE(cert.commonName(), opensslCommonName(softcsp::testing::pkiPath("user256.pem")));
    // The fixed text guards against both readers agreeing on an empty name.
    QCOMPARE(cert.commonName(), QStringLiteral("Иванов Иван Иванович"));
    QCOMPARE(cert.companyName(), QStringLiteral("ООО \"Ромашка\""));
    QCOMPARE(cert.subjectFio(), QStringLiteral("Иванов Иван Иванович"));
    QVERIFY(cert.notBefore().isValid() && cert.notBefore() < cert.notAfter());
    QCOMPARE(cert.keyInfo()->containerName(), QStringLiteral("c-user256"));
    QVERIFY(cert.keyInfo()->provType() != 0);
    QCOMPARE(cert.keyInfo()->keySpec(), 1u);
    QVERIFY(cert.equals(cert.base64()));
    QCOMPARE(cert.base64(), pkiBase64("user256"));
    QVERIFY(!cert.equals(pkiBase64("user512")));

    // In no store: no key container, and no error.
    cert.setBase64(pkiBase64("user512"));
    QCOMPARE(cert.keyInfo()->containerName(), QString());
    QCOMPARE(cert.keyInfo()->keySpec(), 0u);
    // Only a common name: the name stands for the person.
    cert.setBase64(pkiBase64("expired"));
    QCOMPARE(cert.subjectFio(), cert.commonName());
    QVERIFY(!QmlCert().equals(pkiBase64("user256")));

    // The dialog: nothing without a certificate, a window of its own with one.
    const int before = QApplication::topLevelWidgets().size();
    QmlCert empty;
    empty.showSystemDialog();
    QCOMPARE(QApplication::topLevelWidgets().size(), before);
    // Has to return while the window is open, or the count right after it would not be reached; a
    // modal call would block the test.
    cert.showSystemDialog();
    QCOMPARE(QApplication::topLevelWidgets().size(), before + 1);
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (qobject_cast<QDialog*>(w)) w->close();
    }
}

void ToolbeltTest::certBadText() {
    QmlCert cert;
    cert.setBase64(pkiBase64("user256"));
    const QString name = cert.commonName();
    // The first text has characters outside the base64 alphabet; the second is well-formed base64
    // but no certificate. Both must end in the same way.
    for (const QString& bad : {QStringLiteral("not base64 ***"), QStringLiteral("aGVsbG8=")}) {
        // Must come before the call that warns. The text has to match exactly, two spaces
        // included, and the test fails if the message does not come.
        QTest::ignoreMessage(QtWarningMsg, "QmlCert: Неверные  данные сертификата");
        cert.setBase64(bad);
        QVERIFY(!cert.isCert());
        QCOMPARE(cert.base64(), QString());
        // The text is dropped, but the name of the last good certificate stays, so a caller has to
        // ask isCert() before relying on the fields.
        QCOMPARE(cert.commonName(), name);
    }
}

void ToolbeltTest::certSubjectWithCommaQuoteAndEquals() {
    QTemporaryDir dir;
    const std::string pem = (dir.path() + "/odd.pem").toStdString();
    // In -subj the slashes separate the fields, so commas, quotes and equals signs inside the
    // values reach the certificate as they are.
    const auto made = nuvex::orvo::testing::runPeer(
        {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
         "-keyout", (dir.path() + "/odd.key").toStdString(), "-out", pem, "-days", "1", "-utf8", "-subj",
         "/O=Рога, копыта и \"сыновья\"/SN=Петров/CN=a=b, \"c\""});
    QCOMPARE(made.exitCode, 0);
    QFile file(QString::fromStdString(pem));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray body = file.readAll();
    const QString base64 = QString::fromLatin1(body)
                               .remove("-----BEGIN CERTIFICATE-----")
                               .remove("-----END CERTIFICATE-----")
                               .remove('\n');
    QmlCert cert;
    cert.setBase64(base64);
    QVERIFY(cert.isCert());
    // Only the first equals sign ends the field name; the value keeps the second one, the comma
    // and the quotes.
    QCOMPARE(cert.commonName(), QStringLiteral("a=b, \"c\""));
    QCOMPARE(cert.companyName(), QStringLiteral("Рога, копыта и \"сыновья\""));
    // A surname without a given name keeps its space.
    QCOMPARE(cert.subjectFio(), QStringLiteral("Петров "));
}

void ToolbeltTest::certStore() {
    softcsp::testing::ScopedRoot root;
    QCOMPARE(tool(root, {"store", "add", "MY", softcsp::testing::pkiPath("user256.pem"),
                         softcsp::testing::pkiPath("user512.pem")})
                 .exitCode,
             0);
    QCOMPARE(tool(root, {"store", "add", "AddressBook", softcsp::testing::pkiPath("expired.pem")}).exitCode,
             0);
    QmlCertStore store;
    QSignalSpy loading(&store, &QmlCertStore::loadingChanged);
    // The count member of QQmlListProperty is a function pointer that takes the property's
    // address, so a named copy is needed.
    auto count = [&store] {
        auto list = store.certs();
        return list.count(&list);
    };
    // A second name at once: only its certificates, each once.
    store.setName("MY");
    // Comes while the first load may still be running; the two certificates of MY must not reach
    // the list.
    store.setName("AddressBook");
    QTRY_VERIFY(!store.loading());
    // Extra turns of the event loop, so that late results of the abandoned load would show up in
    // the count.
    QTest::qWait(50);
    QCOMPARE(count(), 1);
    auto list = store.certs();
    QCOMPARE(list.at(&list, 0)->commonName(), QStringLiteral("Просроченный"));
    store.setName("MY");
    QTRY_VERIFY(!store.loading());
    QCOMPARE(count(), 2);
    store.setName("NoSuchStore");
    QTRY_VERIFY(!store.loading());
    QCOMPARE(count(), 0);
}

void ToolbeltTest::logger() {
    QTemporaryDir dir;
    // The logger puts its folders under PROGRAMDATA, so the variable has to be set before
    // startLog.
    qputenv("PROGRAMDATA", dir.path().toLocal8Bit());
    QmlLogger logger;
    QVERIFY(!logger.isLogging());
    logger.startLog("client/qml");
    QVERIFY(logger.isLogging());
    logger.log(2, QStringLiteral("запись"));
    // 7 is out of range and ignored. The trace message below, with severity 0, would be dropped if
    // this had raised the threshold.
    logger.setSeverityLevel(7);  // no change
    logger.log(0, QStringLiteral("trace passes"));
    // From here on messages below 3 are dropped. The one with 6 lies above the threshold and must
    // be missing too, so 6 is not a severity that a message can have.
    logger.setSeverityLevel(3);
    logger.log(2, QStringLiteral("info dropped"));
    logger.log(6, QStringLiteral("never"));
    logger.finishLog();
    QVERIFY(!logger.isLogging());
    logger.setSeverityLevel(0);
    QDir logDir(dir.path() + "/Tarvik/client/qml");
    QString text;
    for (const QString& name : logDir.entryList({"log_*.txt"}, QDir::Files)) {
        QFile f(logDir.filePath(name));
        QVERIFY(f.open(QIODevice::ReadOnly));
        text += QString::fromUtf8(f.readAll());
    }
    // Files may lie in the folder itself or in its logs subfolder, so both are gathered; a missing
    // folder merely gives an empty list.
    for (const QString& name : QDir(logDir.filePath("logs")).entryList({"log_*.txt"}, QDir::Files)) {
        QFile f(logDir.filePath("logs/" + name));
        QVERIFY(f.open(QIODevice::ReadOnly));
        text += QString::fromUtf8(f.readAll());
    }
    QVERIFY2(text.contains(QStringLiteral("<info> запись")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("trace passes")));
    QVERIFY(!text.contains(QStringLiteral("info dropped")));
    QVERIFY(!text.contains(QStringLiteral("never")));

    // A folder that cannot be made: a warning, not an exception.
    QFile blocker(dir.path() + "/Tarvik/file");
    // A plain file now stands where startLog("file/sub") needs a folder.
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Logger: cannot start the log"));
    logger.startLog("file/sub");
    QVERIFY(!logger.isLogging());
    qunsetenv("PROGRAMDATA");
}

void ToolbeltTest::moduleVersion() {
    QmlModuleVersion version;
    // This test program carries the project's version record.
    QCOMPARE(version.major(), 2u);
    QSignalSpy changed(&version, &QmlModuleVersion::changed);
    // This file has no version record. The signal still comes, but the numbers read before stay,
    // so they may belong to an earlier path.
    version.setModulePath("/etc/hostname");
    QCOMPARE(changed.count(), 1);
    QCOMPARE(version.major(), 2u);  // kept
    QmlFileInfo info;
    QCOMPARE(info.size(), 0u);
}

// One program plays several parts: the test run, the lock holder, the restarting child and the
// restarted instance. The child parts are told apart by exact argument counts and end before
// QApplication exists, so they need no display.
int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--hold-lock") == 0) return holdLock(argv[2]);
    if (argc == 2 && std::strcmp(argv[1], "--restart") == 0) return restartChild(false, nullptr);
    if (argc == 2 && std::strcmp(argv[1], "--restart-twice") == 0) return restartTwice();
    if (argc == 3 && std::strcmp(argv[1], "--replace-then-restart") == 0) return restartChild(true, argv[2]);
    // The restarted instance has no arguments and knows its part only by the variable. A plain
    // test run with that variable set would also end here.
    if (argc == 1 && std::getenv("ORVO_RESTART_MARKER")) {
        std::ofstream(std::getenv("ORVO_RESTART_MARKER"), std::ios::app) << "restarted\n";
        return 0;
    }
    // QApplication and not QCoreApplication, since certFields opens a dialog.
    QApplication app(argc, argv);
    ToolbeltTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "toolbelt_test.moc"
