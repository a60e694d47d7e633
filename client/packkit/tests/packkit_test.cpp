// Unzipper and Zipper against Info-ZIP and Python's zipfile: archives they
// wrote, extraction compared with unzip -d, hostile names, outputs checked by
// unzip -t and zipfile, and the failures the callbacks receive.
#include "js_callback.h"

#include "packkit/unzipper.h"
#include "packkit/zipper.h"

#include <QDir>
#include <QFile>
#include <QJSEngine>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace nuvex::orvo::client::packkit;
using nuvex::orvo::testing::JsCallback;

namespace {

// Outcome of one finished process, returned by value so that a test can check the exit code and
// show the text when the check fails.
struct Run {
    // The process's own exit code, or -1 when it crashed, since a crash leaves no meaningful code.
    int code;
    // Standard output and error output together, read as UTF-8.
    QString out;
};

// Runs a program and blocks until it ends, for at most 60 seconds. The arguments go as a list
// without a shell, so paths with blanks need no quoting.
Run run(const QString& program, const QStringList& args, const QString& dir = {}) {
    QProcess p;
    // zip is started inside the folder it packs, so that "." gives entry names relative to that
    // folder.
    if (!dir.isEmpty()) p.setWorkingDirectory(dir);
    // Merging puts a tool's error text into `out`, which is what the QVERIFY2 checks print.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
}

// With -c the extra arguments start at sys.argv[1], so archive paths never have to be escaped
// inside the script text.
Run python(const QString& script, const QStringList& args = {}) {
    return run(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + args);
}

// Makes the parent folders first, because opening a QFile for writing does not create them. A
// failed QVERIFY here returns from this helper only: the failure is recorded, but the calling test
// goes on.
void write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The marker keeps a file that cannot be opened apart from an empty one, so a comparison fails
// with a readable value.
QByteArray read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A tree of Cyrillic and blank names with a sub-folder.
void makeTree(const QString& root) {
    write(root + "/а.txt", "первый");
    write(root + "/папка с пробелом/б.xml", "<a/>");
    // The explicit length 3 is needed because the literal starts with a zero byte; without it the
    // tail would end at once. The file is 100003 bytes.
    write(root + "/sub/c.bin", QByteArray(100000, 'x') + QByteArray("\0\1\2", 3));
}

// Entry facts as Python's zipfile reads them: name, method, UTF-8 flag.
QString describe(const QString& archive) {
    // Prints a line per entry, such as "а.txt 8 True" for a deflated entry whose name carries the
    // UTF-8 flag (bit 0x800). Callers search this text for whole lines or names.
    return python(QStringLiteral("import sys, zipfile\n"
                                 "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
                                 "  print(i.filename, i.compress_type, bool(i.flag_bits & 0x800))"),
                  {archive})
        .out;
}

}  // namespace

// The slots run in the order they are declared and share one temporary folder, so each picks its
// own file names. zipFailuresAndEdges also reads the python.zip that readsWhatPythonWrote leaves
// there, so it cannot be run alone or moved before it.
class PackkitTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this slot first, and a failure here skips the other tests, which all build
    // their paths from tmp_.
    void initTestCase() { QVERIFY(tmp_.isValid()); }

    // Reads one archive in three ways: names only, contents into memory, then files on disk. The
    // signal counts are carried across the steps to show which result each call touches.
    void readsWhatPythonWrote() {
        const QString zipPath = tmp_.filePath("python.zip");
        // One name flagged UTF-8, one in CP866 without the flag, one with "\".
        const Run r =
            python(QStringLiteral("import sys, zipfile\n"
                                  "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
                                  "z.writestr('утф.txt', 'u')\n"
                                  "class Dos(zipfile.ZipInfo):\n"
                                  "  def _encodeFilenameFlags(self): return 'дос.txt'.encode('cp866'), 0\n"
                                  "i = Dos('dos.txt')\n"
                                  "z.writestr(i, 'd')\n"
                                  "z.writestr('dir\\\\b.txt', 'b')\n"
                                  "z.writestr('folder/', '')\n"
                                  "z.close()"),
                   {zipPath});
        QCOMPARE(r.code, 0);
        Unzipper u;
        // The expected list is sorted, not in archive order, and leaves out the "folder/" entry.
        // The backslash is still part of the name at this stage.
        QCOMPARE(u.getFileNamesFromFile(zipPath),
                 (QStringList{"dir\\b.txt", QStringLiteral("дос.txt"), QStringLiteral("утф.txt")}));
        QSignalSpy filesChanged(&u, &Unzipper::filesChanged);
        // With no destination set, the contents land in files(), and the signal comes once for the
        // whole archive, not once per entry.
        QVERIFY(u.unzipFromFile(zipPath));
        QCOMPARE(filesChanged.count(), 1);
        QCOMPARE(u.files().value(QStringLiteral("дос.txt")).toByteArray(), QByteArray("d"));
        QCOMPARE(u.files().size(), 3);

        // From here on the same call writes to disk. The trailing slash is deliberate input for
        // the path check below.
        u.setDestinationDirectory(tmp_.filePath("py-out/"));
        QSignalSpy pathsChanged(&u, &Unzipper::filesPathsChanged);
        QVERIFY(u.unzipFromFile(zipPath));
        QCOMPARE(pathsChanged.count(), 1);
        // Still 1 from the in-memory call: extracting to a folder does not announce a change of
        // files().
        QCOMPARE(filesChanged.count(), 1);
        // The doubled slash shows that the destination is joined with "/" as given, without
        // tidying. The backslash of "dir\b.txt" has become a separator, so the file lies in a
        // sub-folder.
        QCOMPARE(u.filesPaths().first().toString(), tmp_.filePath("py-out//dir/b.txt"));
        QCOMPARE(read(tmp_.filePath("py-out/dir/b.txt")), QByteArray("b"));
    }

    // Unpacks one archive twice, with unzip and with Unzipper, and lets diff compare the two
    // trees, so Info-ZIP's own result is the reference.
    void extractsLikeInfoZip() {
        // Info-ZIP sets no UTF-8 flag (its names ride in an extra field), so
        // its non-ASCII names read as CP866 here: the tree keeps to ASCII.
        const QString src = tmp_.filePath("iz-src");
        write(src + "/a b.txt", "first");
        write(src + "/folder with blanks/c.xml", "<a/>");
        write(src + "/sub/c.bin", QByteArray(100000, 'x'));
        const QString zipPath = tmp_.filePath("infozip.zip");
        QCOMPARE(run("zip", {"-q", "-r", zipPath, "."}, src).code, 0);
        QCOMPARE(run("unzip", {"-q", zipPath, "-d", tmp_.filePath("iz-unzip")}).code, 0);
        Unzipper u;
        u.setDestinationDirectory(tmp_.filePath("iz-ours"));
        QVERIFY(u.unzipFromFile(zipPath));
        // Only files are reported: the folder entries that zip -r stores as well do not add to the
        // 3.
        QCOMPARE(u.filesPaths().size(), 3);
        // diff -r exits with 0 only when both trees hold the same names and the same bytes;
        // otherwise its output names the differences.
        const Run diff = run("diff", {"-r", tmp_.filePath("iz-unzip"), tmp_.filePath("iz-ours")});
        QVERIFY2(diff.code == 0, qPrintable(diff.out));
    }

    // Packs one file over several volumes, then reads it back by giving the path of the .zip part
    // alone.
    void readsSplitArchives() {
        const QString src = tmp_.filePath("split-src");
        QByteArray noise;
        // The LL matters: 299999 * 7919 is 2375692081, more than a 32-bit int holds. The bytes run
        // 0, 138, 25 and so on with a period of 251, which does not divide the 64k volume size, so
        // volumes joined in the wrong order would give different data.
        for (int i = 0; i < 300000; ++i) noise.append(char((i * 7919LL) % 251));
        write(src + "/big.bin", noise);
        // -0 stores without compression. The repeating pattern would otherwise shrink into a
        // single volume; stored, 300000 bytes need five volumes of 64k.
        QCOMPARE(run("zip", {"-q", "-0", "-s", "64k", "-r", tmp_.filePath("split.zip"), "."}, src).code, 0);
        // Proves that zip really split the archive, without which the check below would say
        // nothing about volumes.
        QVERIFY(QFile::exists(tmp_.filePath("split.z01")));
        Unzipper u;
        QVERIFY(u.unzipFromFile(tmp_.filePath("split.zip")));
        QCOMPARE(u.files().value("big.bin").toByteArray(), noise);
    }

    // One name climbs out of the destination and one is absolute. Both the blocking and the
    // asynchronous call must fail and leave no file at either target.
    void hostileNamesWriteNothingOutside() {
        const QString zipPath = tmp_.filePath("evil.zip");
        QCOMPARE(python(QStringLiteral("import sys, zipfile\n"
                                       "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
                                       "z.writestr('../escaped.txt', 'x')\n"
                                       "z.writestr('/tmp/absolute-escaped.txt', 'x')\n"
                                       "z.close()"),
                        {zipPath})
                     .code,
                 0);
        Unzipper u;
        // The destination sits one level down, so "../escaped.txt" would land at evil/escaped.txt,
        // still inside tmp_, where the check below looks for it.
        u.setDestinationDirectory(tmp_.filePath("evil/inside"));
        QSignalSpy pathsChanged(&u, &Unzipper::filesPathsChanged);
        QVERIFY(!u.unzipFromFile(zipPath));
        // A refused archive gives no signal and no partial list of paths.
        QCOMPARE(pathsChanged.count(), 0);
        QVERIFY(u.filesPaths().isEmpty());
        QVERIFY(!QFile::exists(tmp_.filePath("evil/escaped.txt")));
        QVERIFY(!QFile::exists("/tmp/absolute-escaped.txt"));

        QJSEngine engine;
        JsCallback done(engine);
        // The destination is an argument here, again directly under evil, so the same escaped path
        // would be hit. The failure arrives as an object with an "error" member in the callback's
        // first argument.
        u.unzipFromFileAsync(zipPath, tmp_.filePath("evil/async"), done.function());
        const QVariantMap error = done.wait().value(0).toMap().value("error").toMap();
        QCOMPARE(error.value("category").toString(), QStringLiteral("zip"));
        QVERIFY(!QFile::exists(tmp_.filePath("evil/escaped.txt")));
    }

    // Failures of the blocking calls, which show in the return value and in which signals are
    // sent.
    void blockingFailures() {
        Unzipper u;
        QSignalSpy filesChanged(&u, &Unzipper::filesChanged);
        QSignalSpy pathsChanged(&u, &Unzipper::filesPathsChanged);
        QVERIFY(!u.unzip("not an archive"));
        // Bytes that are not an archive still send filesChanged once, although the call returns
        // false.
        QCOMPARE(filesChanged.count(), 1);
        QVERIFY(!u.unzipFromFile(tmp_.filePath("missing.zip")));
        // The count stays at 1: a missing file, unlike bad bytes, sends no signal.
        QCOMPARE(filesChanged.count(), 1);
        QCOMPARE(pathsChanged.count(), 0);
        // Must be set before the call that logs. It also works as a check, because Qt Test fails a
        // test whose expected message never comes. The pattern asks for some reason after the
        // fixed text but leaves its wording open.
        QTest::ignoreMessage(
            QtCriticalMsg,
            QRegularExpression("^Unzipper: Ошибка при получении названий файлов внутри архива. Причина: .+"));
        QVERIFY(u.getFileNamesFromBase64("bm90IGEgemlw").isEmpty());
    }

    // Packs two entries in memory, then feeds the bytes to three asynchronous calls on one
    // Unzipper.
    void asyncResults() {
        QJSEngine engine;
        Zipper z;
        JsCallback zipped(engine);
        // The empty second argument means no output file, so the callback receives the archive
        // itself. Content may be a string or bytes; the string comes back below as UTF-8.
        z.zipFiles({QVariantMap{{"name", "a.txt"}, {"content", QStringLiteral("Привет")}},
                    QVariantMap{{"name", "sub/b.bin"}, {"content", QByteArray("\0\1", 2)}}},
                   {}, zipped.function());
        const QByteArray archive = zipped.wait().value(0).toByteArray();
        QVERIFY(!archive.isEmpty());

        Unzipper u;
        QSignalSpy filesChanged(&u, &Unzipper::filesChanged);
        JsCallback toMap(engine), toFolder(engine), missing(engine);
        // All three calls start before the first wait, with different sources and destinations, so
        // each callback must receive the result of its own call.
        u.unzipAsync(archive, {}, toMap.function());
        u.unzipBase64Async(QString::fromLatin1(archive.toBase64()), tmp_.filePath("async-out"),
                           toFolder.function());
        u.unzipFromFileAsync(tmp_.filePath("missing.zip"), {}, missing.function());
        const QVariantMap files = toMap.wait().value(0).toMap();
        // A QVariantMap keeps its keys sorted, so the order does not depend on the archive.
        QCOMPARE(files.keys(), (QStringList{"a.txt", "sub/b.bin"}));
        QCOMPARE(files.value("a.txt").toByteArray(), QStringLiteral("Привет").toUtf8());
        QCOMPARE(toFolder.wait().value(0).toList(),
                 (QVariantList{tmp_.filePath("async-out/a.txt"), tmp_.filePath("async-out/sub/b.bin")}));
        QCOMPARE(read(tmp_.filePath("async-out/sub/b.bin")), QByteArray("\0\1", 2));
        const QVariantMap error = missing.wait().value(0).toMap().value("error").toMap();
        QVERIFY(error.contains("message"));
        QVERIFY(error.contains("category"));
        // Asynchronous results go to the callbacks alone; the object's files() and its signal stay
        // untouched.
        QCOMPARE(filesChanged.count(), 0);
        QVERIFY(u.files().isEmpty());
    }

    // The numbers are the zip format's method codes, 8 for deflate and 0 for stored. They also
    // name each row's source folder, tree-8 and tree-0, which keeps the rows apart in the shared
    // tmp_.
    void zipOutputsPassInfoZip_data() {
        QTest::addColumn<bool>("compress");
        QTest::addColumn<int>("method");
        QTest::newRow("deflated") << true << 8;
        QTest::newRow("stored") << false << 0;
    }

    // Packs a folder into a file inside that same folder, then has unzip -t, Python's zipfile and
    // a diff of the unpacked tree judge the result.
    void zipOutputsPassInfoZip() {
        QFETCH(bool, compress);
        QFETCH(int, method);
        const QString src = tmp_.filePath(QStringLiteral("tree-%1").arg(method));
        makeTree(src);
        // The exclusion "tmp" is matched with regard to case: skip.tmp stays out of the archive
        // and keep.TMP goes in.
        write(src + "/skip.tmp", "ignored");
        write(src + "/keep.TMP", "kept");
        const QString out = src + "/archive.zip";  // inside the folder it packs
        // The output already exists when packing starts, so it must be replaced and must not be
        // packed as one of the folder's files.
        write(out, "old content");
        Zipper z;
        z.setCompress(compress);
        QJSEngine engine;
        JsCallback done(engine);
        z.zipDir(src, out, {"tmp"}, done.function());
        z.setCompress(!compress);  // the call keeps its own value
        // When the archive goes to a file, success calls back with no arguments at all.
        QCOMPARE(done.wait(), QVariantList{});
        const Run test = run("unzip", {"-t", out});
        QVERIFY2(test.code == 0, qPrintable(test.out));
        const QString facts = describe(out);
        QVERIFY2(facts.contains(QStringLiteral("а.txt %1 True").arg(method)), qPrintable(facts));
        QVERIFY2(facts.contains(QStringLiteral("папка с пробелом/б.xml %1 True").arg(method)),
                 qPrintable(facts));
        QVERIFY(facts.contains("keep.TMP"));
        QVERIFY(!facts.contains("skip.tmp"));
        QVERIFY(!facts.contains("archive.zip"));
        // keep.TMP is left out of the unpacked tree, and the removals below take the extra files
        // out of the source, so both sides hold just the three files of makeTree for diff.
        QCOMPARE(run("unzip", {"-q", out, "-d", src + "-unzipped", "-x", "keep.TMP"}).code, 0);
        QFile::remove(src + "/skip.tmp");
        QFile::remove(src + "/keep.TMP");
        QFile::remove(out);
        const Run diff = run("diff", {"-r", src, src + "-unzipped"});
        QVERIFY2(diff.code == 0, qPrintable(diff.out));
    }

    // Edge cases in sequence on one Zipper: the property's signal, unreadable input, empty input,
    // a missing output folder and a list of partly unusable items.
    void zipFailuresAndEdges() {
        QJSEngine engine;
        Zipper z;
        QSignalSpy compressChanged(&z, &Zipper::compressChanged);
        z.setCompress(true);
        // Compression is on from the start, and setting the value it already has sends no signal.
        QCOMPARE(compressChanged.count(), 0);
        z.setCompress(false);
        QCOMPARE(compressChanged.count(), 1);

        // A file that cannot be opened, and one that fails mid-read (a folder).
        for (const QString& local : {tmp_.filePath("no-such-file"), tmp_.path()}) {
            JsCallback done(engine);
            z.zipFiles({QVariantMap{{"name", "a"}, {"localPath", local}}}, tmp_.filePath("bad-local.zip"),
                       done.function());
            const QVariantMap error = done.wait().value(0).toMap().value("error").toMap();
            QCOMPARE(error.value("category").toString(), QStringLiteral("iostream"));
            // errorInfo names the local file that failed, not the entry name "a".
            QCOMPARE(error.value("errorInfo").toString(), local);
        }

        JsCallback missingDir(engine);
        z.zipDir(tmp_.filePath("no-such-dir"), tmp_.filePath("never.zip"), {}, missingDir.function());
        QVERIFY(missingDir.wait().value(0).toMap().contains("error"));
        // A failed zipDir must not leave an output file behind.
        QVERIFY(!QFile::exists(tmp_.filePath("never.zip")));

        QDir().mkpath(tmp_.filePath("empty-dir"));
        JsCallback emptyDir(engine);
        // An empty folder is not an error: it gives a warning and, with no output path, an empty
        // byte array.
        QTest::ignoreMessage(QtWarningMsg, "Zipper: Папка не содержит файлов или имеет отсутсвует на диске");
        z.zipDir(tmp_.filePath("empty-dir"), {}, {}, emptyDir.function());
        QCOMPARE(emptyDir.wait().value(0).toByteArray(), QByteArray());

        JsCallback emptyList(engine);
        QTest::ignoreMessage(QtWarningMsg, "Zipper: Список файлов пустой или имеет неправильный формат");
        z.zipFiles({}, tmp_.filePath("empty.zip"), emptyList.function());
        QCOMPARE(emptyList.wait(), QVariantList{});
        // An empty list with an output path still writes a valid archive, which Python opens and
        // finds to have 0 entries.
        QCOMPARE(python("import sys, zipfile; print(len(zipfile.ZipFile(sys.argv[1]).namelist()))",
                        {tmp_.filePath("empty.zip")})
                     .out.trimmed(),
                 QStringLiteral("0"));

        JsCallback noFolder(engine);
        // The folder "none" does not exist and is not created for the output, so the write fails.
        z.zipFiles({QVariantMap{{"name", "a"}, {"content", "x"}}}, tmp_.filePath("none/a.zip"),
                   noFolder.function());
        const QVariantMap error = noFolder.wait().value(0).toMap().value("error").toMap();
        QCOMPARE(error.value("category").toString(), QStringLiteral("iostream"));
        QCOMPARE(error.value("code").toInt(), 1);

        // Bad items are skipped with their warnings; the rest is written.
        JsCallback mixed(engine);
        QTest::ignoreMessage(QtWarningMsg, "Zipper: Описание файла имеет неправильный формат");
        QTest::ignoreMessage(QtWarningMsg, "Zipper: Имя файла отсутствует или имеет неправильный формат");
        // The number and the map without a name cause the two warnings set above. "silent" has
        // neither content nor a path and yields no entry. For "both" the local file wins over the
        // content, so its bytes are those of python.zip.
        z.zipFiles({QVariant(5), QVariantMap{{"content", "x"}}, QVariantMap{{"name", "silent"}},
                    QVariantMap{
                        {"name", "both"}, {"content", "ignored"}, {"localPath", tmp_.filePath("python.zip")}},
                    QVariantMap{{"name", "ok"}, {"content", "y"}}},
                   {}, mixed.function());
        Unzipper u;
        QVERIFY(u.unzip(mixed.wait().value(0).toByteArray()));
        QCOMPARE(u.files().keys(), (QStringList{"both", "ok"}));
        QCOMPARE(u.files().value("both").toByteArray(), read(tmp_.filePath("python.zip")));
    }

    // Through the QML engine: a folder of Cyrillic names packed and unpacked
    // elsewhere, then checked by unzip -t and diff -r.
    void qmlRoundTrip() {
        // The destination qml-dst is a separate folder, so the final diff compares the source with
        // files that exist only through the archive.
        const QString src = tmp_.filePath("qml-src");
        makeTree(src);
        QQmlEngine engine;
        engine.addImportPath(qEnvironmentVariable("QML2_IMPORT_PATH"));
        QQmlComponent component(&engine);
        // zipDir calls back without arguments on success, so `r` is undefined and has to be tested
        // before r.error. The unzip callback receives an array of paths or an error object. Either
        // outcome ends up in `state`, the one thing the C++ side watches.
        component.setData(R"(
            import QtQml 2.2
            import Tarvik.Nuvex.Orvo.Packkit 1.0
            QtObject {
                property string state: "packing"
                property Zipper zipper: Zipper {}
                property Unzipper unzipper: Unzipper {}
                function go(src, archive, dst) {
                    zipper.zipDir(src, archive, [], function (r) {
                        if (r && r.error) { state = "zip error " + r.error.message; return }
                        unzipper.unzipFromFileAsync(archive, dst, function (paths) {
                            state = paths.error ? "unzip error " + paths.error.message : "done " + paths.length
                        })
                    })
                }
            })",
                          QUrl());
        // create() gives null when the import or the script fails, and errorString() then tells
        // why. The object is declared after the engine and so is destroyed before it.
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        const QString archive = tmp_.filePath("qml.zip"), dst = tmp_.filePath("qml-dst");
        // Untyped parameters of a QML function are QVariants to the meta-object system, so the
        // strings must be wrapped or the method is not found.
        QMetaObject::invokeMethod(object.get(), "go", Q_ARG(QVariant, src), Q_ARG(QVariant, archive),
                                  Q_ARG(QVariant, dst));
        // Polls while running the event loop, in which the callbacks arrive. "done 3" counts the
        // files of makeTree; after a failure the comparison prints the error text held in `state`.
        QTRY_COMPARE_WITH_TIMEOUT(object->property("state").toString(), QStringLiteral("done 3"), 20000);
        const Run test = run("unzip", {"-t", archive});
        QVERIFY2(test.code == 0, qPrintable(test.out));
        const Run diff = run("diff", {"-r", src, dst});
        QVERIFY2(diff.code == 0, qPrintable(diff.out));
    }

private:
    // Removed with its contents when the test object is destroyed.
    QTemporaryDir tmp_;
};

// Creates a QCoreApplication, enough for the script engines and the event loop, so no display is
// needed.
QTEST_GUILESS_MAIN(PackkitTest)
#include "packkit_test.moc"
