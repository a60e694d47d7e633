// The native types of the update plug-in: versions, releases, products and
// their stream forms, the product updater, and DirUpdater's callbacks.
#include "quick_test_run.h"

#include "update/dir_updater.h"
#include "update/product.h"
#include "update/product_updater.h"
#include "update/update_error.h"
#include "update/version.h"

#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJSEngine>
#include <QProcess>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>

using namespace nuvex::orvo::client;

// QtTest runs each private slot as a test, and a slot named with _data fills the table for the
// slot of the same name. The class has no fields, so each test builds its own objects and none
// depends on another having run.
class TypesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The "parts" column holds the four parts joined with dots. Four empty parts join to "...",
    // which therefore marks the rows whose text must not parse.
    void fillFromString_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("parts");
        QTest::newRow("inside text") << "Version 10.2.0.15 (beta)"
                                     << "10.2.0.15";
        QTest::newRow("leading zeros kept") << "01.02.3.4"
                                            << "01.02.3.4";
        QTest::newRow("three parts") << "1.2.3"
                                     << "...";
        QTest::newRow("empty") << ""
                               << "...";
    }
    void fillFromString() {
        QFETCH(QString, text);
        QFETCH(QString, parts);
        Version v;
        // This has to be set before the call that warns. QtTest also fails the test when an
        // announced message does not come, so the warning itself is checked here.
        if (parts == "...") QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot parse version"));
        v.fillFromString(text);
        QCOMPARE(QStringList({v.major(), v.minor(), v.revision(), v.build()}).join('.'), parts);
        QCOMPARE(v.isNull(), parts == "...");
    }

    void ordering_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("less");
        QTest::addColumn<bool>("equal");
        // As numbers 9 is less than 10; as texts "9" would sort after "10".
        QTest::newRow("numbers not texts") << "1.9.0.0"
                                           << "1.10.0.0" << true << false;
        // The revision outranks the build: 3 < 10 settles it, although the build 4 is greater than
        // 0.
        QTest::newRow("revision decides") << "1.2.3.4"
                                          << "1.2.10.0" << true << false;
        QTest::newRow("same") << "1.2.3.4"
                              << "1.2.3.4" << false << true;
        // Neither less nor equal: the order goes by the number, where 01 and 1 are the same, while
        // equality still tells the two spellings apart. Code that takes "not less either way" to
        // mean equal would be wrong for such a pair.
        QTest::newRow("leading zero") << "01.2.3.4"
                                      << "1.2.3.4" << false << false;
        QTest::newRow("greater") << "2.0.0.0"
                                 << "1.99.99.99" << false << false;
    }
    void ordering() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, less);
        QFETCH(bool, equal);
        Version x, y;
        x.fillFromString(a);
        y.fillFromString(b);
        QCOMPARE(x.lessThan(&y), less);
        QCOMPARE(x == y, equal);
        // Asks something only of rows where a is less than b: there the reverse must not hold as
        // well. The other rows pass this line whatever y < x gives.
        QVERIFY(!(y < x) || !less);
    }

    void constructorsAndText() {
        // The text form goes through numbers: "007" becomes 7 and "a", which is no number, becomes
        // 0. Major and minor come first, then revision and build in parentheses.
        Version parts(QStringLiteral("007"), QStringLiteral("a"), QStringLiteral("1"), QStringLiteral("2"));
        QCOMPARE(parts.toString(), QStringLiteral("7.0_(1.2)"));
        QCOMPARE(Version(4, 5, 1, 23).toString(), QStringLiteral("4.5_(1.23)"));
        // A null pointer is a permitted argument and gives false.
        QVERIFY(!parts.lessThan(nullptr));
        Version empty;
        QVERIFY(empty.isNull());
        QVERIFY(!empty.isValid());
    }

    void lastVersionOfReleases() {
        Product product;
        // Renewing with no releases at all must work and leave an empty file name.
        product.renewLastVersionInfo();
        QVERIFY(product.lastVersion().lastReleased().isNull() ||
                !product.lastVersion().lastReleased().isValid());
        QCOMPARE(product.lastVersion().lastReleasedFileName(), QString());
        // Two releases share the highest version. The first one added stays the last release, so
        // b.msi is expected and c.msi does not replace it.
        const char* rows[][2] = {{"1.0.0.1", "a.msi"}, {"1.2.0.0", "b.msi"}, {"1.2.0.0", "c.msi"}};
        for (auto& row : rows) {
            Release r;
            r.version()->fillFromString(QString::fromLatin1(row[0]));
            r.setFileName(QString::fromLatin1(row[1]));
            product.addRelease(r);
        }
        product.renewLastVersionInfo();
        QCOMPARE(product.lastVersion().lastReleased().toString(), QStringLiteral("1.2_(0.0)"));
        QCOMPARE(product.lastVersion().lastReleasedFileName(), QStringLiteral("b.msi"));
        Version v;
        v.fillFromString(QStringLiteral("1.2.0.0"));
        QVERIFY(product.releaseExists(v));
        QCOMPARE(product.removeRelease(v), 1);
        QCOMPARE(product.releases().size(), 2);
        Version missing(9, 9, 9, 9);
        QCOMPARE(product.removeRelease(missing), -1);
        QCOMPARE(product.updateRelease(missing, Release()), -1);
    }

    // The stream forms are frozen: the bytes equal what a writer of Qt's
    // data-stream encoding in Python makes of the same records.
    void streamFormsMatchAnIndependentWriter() {
        Product product;
        product.setName(QStringLiteral("Клиент"));
        product.setDirName(QStringLiteral("client"));
        // The odd 8 ms would be lost by a writer that kept only whole seconds. The UTC zone keeps
        // the bytes the same on a machine in any time zone.
        const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7, 8), Qt::UTC);
        for (int i = 0; i < 3; ++i) {
            Release r;
            r.setVersion(Version(1, 2, 3, static_cast<unsigned>(i)));
            r.setObligatory(i == 1);
            r.setDescription(QStringLiteral("описание %1").arg(i));
            r.setFileName(QStringLiteral("setup_%1.msi").arg(i));
            r.setDate(when);
            product.addRelease(r);
        }
        product.renewLastVersionInfo();
        QByteArray history, last;
        {
            QDataStream out(&history, QIODevice::WriteOnly);
            // Both writers and the reader below set the same stream version; the bytes are
            // compared exactly, so Qt's default must not decide them.
            out.setVersion(QDataStream::Qt_5_15);
            product.writeHistory(out);
            QDataStream outLast(&last, QIODevice::WriteOnly);
            outLast.setVersion(QDataStream::Qt_5_15);
            product.writeLastVersion(outLast);
        }
        // The script rebuilds the layout by hand. A text is its length in bytes as a big-endian
        // 32-bit number, then UTF-16-BE. A history is a 32-bit count, then for each release four
        // version texts, the obligatory flag, description, file name and date. The date packs into
        // 8 + 4 + 1 = 13 bytes, as '>' adds no padding. Adding 1721425 turns Python's day number
        // into a Julian day: 1970-01-01 is 719163 there and 2440588 as a Julian day.
        const char* script = R"(
import struct, sys
def s(t): b = t.encode('utf-16-be'); return struct.pack('>I', len(b)) + b
def dt(): # QDate as a Julian day, QTime as ms, then the zone kind (UTC)
    import datetime
    jd = datetime.date(2026, 3, 4).toordinal() + 1721425
    return struct.pack('>qIB', jd, ((5*60+6)*60+7)*1000+8, 1)
h = struct.pack('>i', 3)
for i in range(3):
    h += s('1') + s('2') + s('3') + s(str(i)) + struct.pack('>?', i == 1) + s('описание %d' % i) + s('setup_%d.msi' % i) + dt()
l = s('1') + s('2') + s('3') + s('2') + s('setup_2.msi')
sys.stdout.write((h.hex() + ' ' + l.hex()))
)";
        QProcess python;
        python.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromUtf8(script)});
        // False also when python3 can't be started, so the test needs it on the path.
        QVERIFY(python.waitForFinished(20000));
        auto expected = QString::fromLatin1(python.readAllStandardOutput()).split(' ');
        // Hex holds no spaces, so the output splits into exactly two parts. Empty output would
        // give one part, and this stops the test before expected[1] is read.
        QCOMPARE(expected.size(), 2);
        QCOMPARE(QString::fromLatin1(history.toHex()), expected[0]);
        QCOMPARE(QString::fromLatin1(last.toHex()), expected[1]);

        // The way back is checked against the values set above and not only against the writer, so
        // an error made alike in writing and reading would still show.
        Product back;
        QDataStream in(history);
        in.setVersion(QDataStream::Qt_5_15);
        back.readHistory(in);
        QCOMPARE(back.releases().size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(back.releases()[i]->version()->build(), QString::number(i));
            QCOMPARE(back.releases()[i]->isObligatory(), i == 1);
            QCOMPARE(back.releases()[i]->fileName(), product.releases()[i]->fileName());
            QCOMPARE(back.releases()[i]->date(), when);
        }
        // A history cut after the first release reads that one release.
        Product cut;
        // Each release takes 88 bytes here, so the history has 4 + 3 * 88 = 268. The cut at 268 /
        // 3 + 4 = 93 falls one byte after the first release, which ends at 92. The count in front
        // still says 3, so the reader must cope with a stream that ends early and keep what it has
        // read.
        QDataStream shortIn(history.left(history.size() / 3 + 4));
        cut.readHistory(shortIn);
        QVERIFY(cut.releases().size() >= 1);

        QString lastFile;
        QTextStream text(&lastFile);
        product.writeLastFile(text);
        text.flush();
        QCOMPARE(lastFile, QStringLiteral("setup_2.msi"));

        QByteArray identity;
        // Both identity streams use the default version, which is the same within one process.
        // This checks the round trip, not frozen bytes.
        QDataStream idOut(&identity, QIODevice::WriteOnly);
        product.setPassword(QStringLiteral("secret"));
        product.writeIdentity(idOut);
        Product idBack;
        QDataStream idIn(identity);
        idBack.readIdentity(idIn);
        QCOMPARE(idBack.name(), product.name());
        // The password can be checked after the round trip through the identity, and the check
        // heeds upper and lower case.
        QVERIFY(idBack.checkPassword(QStringLiteral("secret")));
        QVERIFY(!idBack.checkPassword(QStringLiteral("Secret")));
    }

    void emptyPasswordAcceptsNothing() {
        Product product;
        // A password is set first so that the empty one has something to clear. Afterwards the
        // hash is 0 and the check refuses everything tried, even the empty text that was just set.
        product.setPassword(QStringLiteral("x"));
        product.setPassword(QString());
        QVERIFY(!product.isPasswordSet());
        QCOMPARE(product.passwordHash(), 0u);
        QVERIFY(!product.checkPassword(QString()));
        QVERIFY(!product.checkPassword(QStringLiteral("x")));
    }

    void productUpdaterPreparesFiles() {
        ProductUpdater updater;
        QSignalSpy errors(&updater, &ProductUpdater::error);
        // Having no newer version is not an error: the call returns false and sends no signal.
        QVERIFY(!updater.getNewVersion());
        QCOMPARE(errors.count(), 0);

        updater.lastVersionInfo()->setHasNewerVersion(true);
        updater.lastVersionInfo()->lastVersion()->setLastReleasedFileName(QStringLiteral("orvo_setup.2.msi"));
        // The system's temp folder is shared and may hold such files from elsewhere. Comparing the
        // lists before and after singles out the one made by this call.
        const auto before = QDir::temp().entryList({QStringLiteral("orvo_setup_*_tmp.msi")});
        QVERIFY(updater.getNewVersion());
        const auto after = QDir::temp().entryList({QStringLiteral("orvo_setup_*_tmp.msi")});
        QCOMPARE(after.size(), before.size() + 1);
        for (const auto& name : after)
            if (!before.contains(name)) {
                // From "orvo_setup.2.msi" the temporary name keeps "orvo_setup" and the suffix,
                // with six varying characters between them; the ".2" does not appear as such.
                QVERIFY(
                    QRegularExpression(QStringLiteral("^orvo_setup_.{6}_tmp\\.msi$")).match(name).hasMatch());
                QFile::remove(QDir::temp().filePath(name));
            }

        QTemporaryDir dir;
        // A plain file stands where the path needs a folder, so "file/sub" can't be created and
        // the call must fail on the folder step.
        QFile blocker(dir.filePath(QStringLiteral("file")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QVERIFY(!updater.getNewVersion(dir.filePath(QStringLiteral("file/sub/setup.msi"))));
        QCOMPARE(errors.count(), 1);
        QCOMPARE(updater.errorCode()->code(), 2);
        QCOMPARE(updater.errorCode()->category(), QStringLiteral("update"));
        QVERIFY(updater.errorCode()->details().startsWith(QStringLiteral("Couldn't create directory: ")));

        // The folder "new" does not exist yet, and the call must succeed all the same.
        QVERIFY(updater.getNewVersion(dir.filePath(QStringLiteral("new/setup.msi"))));
        QCOMPARE(QFileInfo(dir.filePath(QStringLiteral("new/setup.msi"))).size(), 0);

        updater.setProductVersion(QStringLiteral("2.1.0.7"));
        QCOMPARE(updater.productVersion(), QStringLiteral("2.1_(0.7)"));
        QSignalSpy notes(&updater, &ProductUpdater::newReleasesDescriptionReceived);
        updater.getNewReleasesDescription();
        QCOMPARE(notes.count(), 1);
        // No last version was set, only a file name, so the description opens with the text form
        // of a version whose four parts are empty: "._(.)".
        QVERIFY(notes.at(0).at(0).toString().startsWith(
            QStringLiteral("._(.)<p><span style=\" font-size:12pt;")));
        QCOMPARE(updateCategory().message(0), std::string("wrong data"));
        // A code without a text of its own gets the general message.
        QCOMPARE(updateCategory().message(7), std::string("unknown error"));
    }

    // The callbacks get their values on this thread; the object may go
    // while its task runs.
    void dirUpdaterCallbacks() {
        QTemporaryDir dir;
        QDir(dir.path()).mkpath(QStringLiteral("extensions/a"));
        QFile f(dir.filePath(QStringLiteral("extensions/a/main.qml")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("main");
        f.close();
        QJSEngine engine;
        // On the heap, because the end of the test deletes it while a task may still be running.
        auto* updater = new DirUpdater;
        updater->setBaseDirectory(dir.path());
        updater->setDataDirectory({QStringLiteral("extensions")});
        QSignalSpy compress(updater, &DirUpdater::compressChanged);
        updater->setCompress(false);
        // The second call sets the value it already has and must send no signal, so two calls
        // count as one change.
        updater->setCompress(false);
        QCOMPARE(compress.count(), 1);
        engine.globalObject().setProperty(QStringLiteral("results"), engine.newArray());
        // Every callback appends to one array, so its length tells how many have arrived and each
        // step below waits for the next count before it looks at the value.
        QJSValue keep = engine.evaluate(QStringLiteral("(function (v) { results.push(v) })"));
        updater->getRsyncSignature(keep);
        // The call returns before its work is reported. The callback needs the event loop, which
        // first turns in the QTRY_COMPARE below, and by then running() must be false again.
        QVERIFY(updater->running());
        QTRY_COMPARE(engine.evaluate(QStringLiteral("results.length")).toInt(), 1);
        QVERIFY(!updater->running());
        const QString signature = engine.evaluate(QStringLiteral("results[0]")).toString();
        // The callback gets base64 text, so it is decoded before the first four bytes are
        // compared.
        QVERIFY(QByteArray::fromBase64(signature.toLatin1()).startsWith(QByteArray("\x72\x73\x01\x37", 4)));

        updater->applyPatch(QStringLiteral("bm90IGEgZGVsdGE="), keep);
        QTRY_COMPARE(engine.evaluate(QStringLiteral("results.length")).toInt(), 2);
        QCOMPARE(engine.evaluate(QStringLiteral("results[1]")).toBool(), false);
        // toBool() gives false for undefined too, so the strict comparison shows that the callback
        // got a real boolean.
        QVERIFY(engine.evaluate(QStringLiteral("results[1] === false")).toBool());

        updater->checkUpdate(keep);
        QTRY_COMPARE(engine.evaluate(QStringLiteral("results.length")).toInt(), 3);
        // After the refused patch there is no finished update waiting, and the callback still gets
        // a true boolean.
        QVERIFY(engine.evaluate(QStringLiteral("results[2] === true")).toBool());

        updater->checkUnsuccessUpdate(keep);
        QTRY_COMPARE(engine.evaluate(QStringLiteral("results.length")).toInt(), 4);
        // This callback is called without a value, yet it still adds an entry, so the count goes
        // up.
        QVERIFY(engine.evaluate(QStringLiteral("results[3] === undefined")).toBool());

        // The object is deleted right after its task starts. The wait, waitForDone and
        // processEvents then let the task end and any queued delivery run while the engine and the
        // callback still exist. No value is compared: the test passes by getting through this.
        updater->getRsyncSignature(keep);
        delete updater;
        QTest::qWait(200);
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }
};

int main(int argc, char** argv) {
    // Qt reads the platform when the application object is built, so this must come first;
    // offscreen lets the test run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The person's folders stay inside the run.
    QTemporaryDir home;
    // Called before the application exists, so nothing looks up the person's folders too early.
    // The temporary folder is declared first and so is removed last, after the application has
    // gone.
    nuvex::orvo::testing::keepPersonFoldersIn(home.path());
    QGuiApplication app(argc, argv);
    TypesTest test;
    // qExec returns the number of failed tests, so the exit code is 0 only when all passed.
    return QTest::qExec(&test, argc, argv);
}

#include "types_test.moc"
