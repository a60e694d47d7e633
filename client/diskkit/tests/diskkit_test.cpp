// Diskkit against the real file system: paths and "file:" URLs with blanks
// and Cyrillic, encodings against iconv, writes cut short by RLIMIT_FSIZE,
// version records, and the asynchronous variants.
#include "diskkit/diskkit.h"

#include "js_callback.h"

#include "diskkit/file_info.h"
#include "testing/tree_paths.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QJSEngine>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <csignal>

using namespace nuvex::orvo::client::diskkit;
using nuvex::orvo::testing::JsCallback;

namespace {

// A file that cannot be opened yields the marker text, so a comparison tells it from an empty
// file.
QByteArray read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The expected bytes come from a separate program, so a wrong table in the tested code cannot
// confirm itself. Without that program the result is empty and the comparisons fail.
QByteArray iconv(const QByteArray& utf8, const char* to) {
    QProcess p;
    p.start(QStringLiteral("iconv"),
            {QStringLiteral("-f"), QStringLiteral("UTF-8"), QStringLiteral("-t"), QString::fromLatin1(to)});
    p.waitForStarted();
    p.write(utf8);
    // iconv reads its input to the end; with the channel left open it would not exit, and
    // waitForFinished would run into its time-out.
    p.closeWriteChannel();
    p.waitForFinished();
    return p.readAllStandardOutput();
}

// Limits the size of files this process writes; a write past it fails with
// EFBIG instead of raising SIGXFSZ.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit limit = old_;
        // Only the soft limit is lowered. The hard limit stays as it was, so the destructor may
        // raise the soft one again without privileges.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &old_); }

private:
    rlimit old_{};
};

}  // namespace

// Slots run in the order declared and share root_, so each test keeps to file and folder names of
// its own beneath it.
class DiskkitTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        // A failed check here keeps the other slots from running, as they would have no folder to
        // work in.
        QVERIFY(tmp_.isValid());
        root_ = tmp_.filePath(QStringLiteral("папка с пробелом"));
        QVERIFY(QDir().mkpath(root_));
    }

    void pathsAndUrls() {
        Diskkit d;
        const QString file = root_ + QStringLiteral("/файл №1.tar.gz");
        QVERIFY(d.createFile(file, QByteArray("x")));
        // The same file in two URL spellings: here blanks and Cyrillic are percent-encoded, while
        // the plain toString() below leaves them readable. Both must lead to the path.
        const QString url = QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded);
        QVERIFY(d.exists(file));
        QVERIFY(d.exists(url));
        QVERIFY(d.exists(QUrl::fromLocalFile(file).toString()));
        QCOMPARE(d.getUrlByFilepath(url), QUrl::fromLocalFile(file));
        QCOMPARE(d.getPathByUrl(QUrl::fromLocalFile(file)), file);
        // A URL of another scheme has no local path, so the result is empty, not "/a".
        QCOMPARE(d.getPathByUrl(QUrl(QStringLiteral("https://host/a"))), QString());
        QCOMPARE(d.getFileName(file), QStringLiteral("файл №1.tar.gz"));
        // The base name and the suffix split at the last dot ("файл №1.tar" and "gz"), whereas
        // completeSuffix below starts after the first one ("tar.gz").
        QCOMPARE(d.getCompleteFileBaseName(file), QStringLiteral("файл №1.tar"));
        QCOMPARE(d.getFileExtension(file), QStringLiteral("gz"));
        QCOMPARE(d.readFile(url), QByteArray("x"));
        QVERIFY(d.getUrlFromLocalPath(file).startsWith(QStringLiteral("file:///")));
        QVERIFY(d.getUrlFromLocalPath(file).contains(QStringLiteral("файл")));

        // The caller owns the returned object; the scoped pointer frees it even when a failed
        // check leaves the function early.
        QScopedPointer<FileInfo> info(d.getFileInfo(url));
        QCOMPARE(info->name(), QStringLiteral("файл №1.tar.gz"));
        QCOMPARE(info->absolutePath(), file);
        QCOMPARE(info->absoluteDirPath(), root_);
        QCOMPARE(info->completeSuffix(), QStringLiteral("tar.gz"));
        QCOMPARE(info->suffix(), QStringLiteral("gz"));
        QCOMPARE(info->size(), 1u);
        QVERIFY(info->created().isValid());
        // A missing file still gives an object, not null: the name is taken from the path, the
        // size is 0 and the date invalid.
        QScopedPointer<FileInfo> missing(d.getFileInfo(root_ + "/нет.txt"));
        QCOMPARE(missing->name(), QStringLiteral("нет.txt"));
        QCOMPARE(missing->size(), 0u);
        QVERIFY(!missing->created().isValid());
    }

    // The person's own folder, made under an open umask: it and each parent
    // made for it are the user's alone; one that was there is made so.
    void privateFolders() {
        Diskkit d;
        const QString top = root_ + "/config";
        // With a mask of 0 no permission bits are taken away by the process, so the 0700 checked
        // below has to come from createPrivateDir itself.
        const mode_t umask = ::umask(0);
        const bool made = d.createPrivateDir(top + "/Tarvik/person");
        QVERIFY(QDir().mkpath(root_ + "/open"));
        ::umask(umask);
        QVERIFY(made);
        QVERIFY(d.createPrivateDir(root_ + "/open"));
        for (const QString& folder : {top, top + "/Tarvik", top + "/Tarvik/person", root_ + "/open"}) {
            struct stat st {};
            QCOMPARE(::stat(folder.toLocal8Bit().constData(), &st), 0);
            // The mask drops the file type but keeps the set-id and sticky bits, so a stray one of
            // these fails the check too.
            QCOMPARE(st.st_mode & 07777, 0700u);
        }
    }

    void foldersAndListings() {
        Diskkit d;
        const QString tree = root_ + "/tree";
        QVERIFY(d.createDir(QUrl::fromLocalFile(tree + "/a/b").toString()));
        QVERIFY(d.existRelativeDir(tree, "a"));
        QVERIFY(d.createRelativeDir(tree, "c"));
        // False both for a folder that is already there and, in the next line, for a parent that
        // does not exist; the parent is not made on the way.
        QVERIFY(!d.createRelativeDir(tree, "c"));
        QVERIFY(!d.createRelativeDir(tree + "/none", "c"));
        QVERIFY(d.createFile(tree + "/top.xml", QByteArray("<a/>")));
        QVERIFY(d.createFile(tree + "/top.txt", QByteArray("t")));
        QVERIFY(d.createFile(tree + "/a/b/deep.xml", QByteArray("<b/>")));
        QVERIFY(d.createFile(tree + "/.hidden.xml", QByteArray("<h/>")));
        // The comparison depends on order: files of the folder itself come before those of its
        // subfolders. ".hidden.xml" matches the pattern and is still left out.
        QCOMPARE(d.getFiles(tree, {"*.xml"}, true), (QStringList{tree + "/top.xml", tree + "/a/b/deep.xml"}));
        QCOMPARE(d.getFiles(tree, {"*.xml"}), QStringList{tree + "/top.xml"});
        // Without patterns top.xml and top.txt count; the hidden file and the folders do not.
        QCOMPARE(d.getFiles(tree).size(), 2);
        QStringList subs = d.getSubfolders(tree);
        // Sorted here, so the test does not depend on the listing's order. "a/b" is absent because
        // only direct subfolders are listed.
        subs.sort();
        QCOMPARE(subs, (QStringList{tree + "/a", tree + "/c"}));

        // An existing target is refused, and the next line proves that its content was not
        // touched.
        QVERIFY(!d.copyFile(tree + "/top.xml", tree + "/top.txt"));
        QCOMPARE(read(tree + "/top.txt"), QByteArray("t"));
        QVERIFY(d.copyFile(tree + "/top.xml", tree + "/copy.xml"));
        QVERIFY(d.removeFile(tree + "/copy.xml"));
        QVERIFY(!d.exists(tree + "/copy.xml"));
    }

    void encodingsAgainstIconv() {
        Diskkit d;
        const QString text = QStringLiteral("Съешь же ещё этих мягких французских булок");
        const QString a = root_ + "/enc/a.txt", b = root_ + "/enc/b.txt", c = root_ + "/enc/c.txt";
        QVERIFY(d.createTextFile(a, "KOI8-R", text));
        QCOMPARE(read(a), iconv(text.toUtf8(), "KOI8-R"));
        QCOMPARE(d.readTextFile(a, "KOI8-R"), text);
        // Unknown: the Windows Cyrillic page for text files, UTF-8 for the rest.
        QVERIFY(d.createTextFile(b, "no-such", text));
        QCOMPARE(read(b), iconv(text.toUtf8(), "CP1251"));
        QVERIFY(d.createFile(c, text, "no-such"));
        QCOMPARE(read(c), text.toUtf8());
        // Reading takes an unknown name as UTF-8, so only c comes back intact; b, written under
        // the same name by createTextFile, holds CP1251 bytes.
        QCOMPARE(d.readTextFile(c, "no-such"), text);
        QCOMPARE(d.readTextFile(c, ""), text);
        QVERIFY(d.createTextFile(QUrl::fromLocalFile(root_ + "/enc/url.txt"), "IBM866", text));
        QCOMPARE(read(root_ + "/enc/url.txt"), iconv(text.toUtf8(), "CP866"));
        QVERIFY(d.appendToTextFile(root_ + "/enc/new/append.txt", "", QStringLiteral("Ж")));
        QVERIFY(d.appendToTextFile(root_ + "/enc/new/append.txt", "cp866", QStringLiteral("Ж")));
        // Each append encodes just its own text: "Ж" is C6 in the Windows Cyrillic page and 86 in
        // cp866, and the bytes stand in the order of the calls.
        QCOMPARE(read(root_ + "/enc/new/append.txt"), QByteArray("\xc6\x86"));
        QCOMPARE(d.readTextFile(root_ + "/enc/missing.txt", "UTF-8"), QString());
        // The line break inside the Base64 is skipped: "AP9B" decodes to the three bytes 00 FF 41.
        QVERIFY(d.createFileFromBase64(root_ + "/enc/b64.bin", "AP\n9B"));
        // The length is given because the data begins with a zero byte, and the literal is split
        // because "A" would otherwise be read as part of the hex escape.
        QCOMPARE(read(root_ + "/enc/b64.bin"), QByteArray("\0\xff"
                                                          "A",
                                                          3));
        QCOMPARE(d.readFileToBase64(root_ + "/enc/b64.bin"), QStringLiteral("AP9B"));
    }

    void failedWritesKeepTheOldFile() {
        Diskkit d;
        const QString file = root_ + "/limited.bin";
        QVERIFY(d.createFile(file, QByteArray("old")));
        {
            FileSizeLimit limit(4096);
            // 10000 bytes do not fit under the limit of 4096, so the write fails; "old" must
            // survive, as the append that follows builds on it.
            QVERIFY(!d.createFile(file, QByteArray(10000, 'n')));
            QVERIFY(d.appendToTextFile(file, "UTF-8", QStringLiteral("ok")));
            QVERIFY(!d.appendToTextFile(file, "UTF-8", QString(10000, u'n')));
        }
        // Only the beginning is compared, since the append that failed may have left part of its
        // text behind.
        QVERIFY(read(file).startsWith("oldok"));
        QVERIFY(d.createFile(file, QByteArray("new")));
        QCOMPARE(read(file), QByteArray("new"));
        // Lists whatever begins with the file's name, so a leftover temporary file with an added
        // ending would show up.
        const QStringList left = QDir(root_).entryList({"limited.bin*"}, QDir::Files | QDir::Hidden);
        QCOMPARE(left, QStringList{"limited.bin"});
    }

    void readFailures() {
        Diskkit d;
        QCOMPARE(d.readFile(root_ + "/none"), QByteArray());
        // A folder exists but cannot be read as a file.
        QTest::ignoreMessage(QtWarningMsg, qPrintable("can not open file " + root_));
        QCOMPARE(d.readFile(root_), QByteArray());
    }

    void versions() {
        Diskkit d;
        const QString library = QString::fromStdString(
            nuvex::orvo::testing::buildPath("qml/Tarvik/Nuvex/Orvo/Diskkit/libdiskkit.so").string());
        const QString version = d.getFileVersion(library);
        QVERIFY2(QRegularExpression("^\\d+\\.\\d+\\.\\d+\\.\\d+$").match(version).hasMatch(),
                 qPrintable(version));
        // An empty path gives the version of the library itself.
        QCOMPARE(d.getFileVersion(QString()), version);
        QCOMPARE(d.getFileShortVersion(library), version.section(u'.', 0, 1));
        // A program without a version record, a plain text file and a missing file all give empty
        // strings, not an error.
        for (const QString& none :
             {QStringLiteral("/bin/true"),
              QString::fromStdString(
                  nuvex::orvo::testing::sourcePath("client/diskkit/tests/qml/tst_diskkit.qml").string()),
              root_ + "/missing"}) {
            QCOMPARE(d.getFileVersion(none), QString());
            QCOMPARE(d.getFileShortVersion(none), QString());
        }
    }

    void asyncVariants() {
        QJSEngine engine;
        // The engine is the parent and deletes the object, so it must outlive the asynchronous
        // calls.
        auto* d = new Diskkit(&engine);
        const QString file = root_ + "/async/log.txt";
        JsCallback appended(engine), read(engine);
        d->appendToTextFileAsync(file, "UTF-8", QStringLiteral("строка"), appended.function());
        // Waiting here also orders the work: the read below must not start before the append has
        // written the file.
        QCOMPARE(appended.wait(), QVariantList{true});
        d->readTextFileAsync(QUrl::fromLocalFile(file).toString(), "UTF-8", read.function());
        QCOMPARE(read.wait(), QVariantList{QStringLiteral("строка")});
        // 7 is not a function, so there is nothing to call; the read must still end without harm.
        d->readTextFileAsync(file, "UTF-8", QJSValue(7));
        QThreadPool::globalInstance()->waitForDone();
        // Runs the event loop briefly, so that results posted to this thread are handled while the
        // engine still exists.
        QTest::qWait(10);
    }

    void types() {
        FileInfo info;
        QSignalSpy changed(&info, &FileInfo::changed);
        info.setName(QString());
        QCOMPARE(changed.count(), 0);
        info.setName("a");
        info.setName("a");
        info.setSize(5);
        // Two signals: one for the first "a" and one for the size. Setting a value that is already
        // there, the empty name included, emits none.
        QCOMPARE(changed.count(), 2);

        QString first;
        {
            TemporaryDir a, b;
            QVERIFY(!a.path().isEmpty());
            QVERIFY(QFileInfo(a.path()).isDir());
            QVERIFY(a.path() != b.path());
            // A nested file makes the folder non-empty, so the check after the scope covers
            // removal of the whole tree.
            QVERIFY(Diskkit().createFile(a.path() + "/sub/f.txt", QByteArray("x")));
            first = a.path();
        }
        QVERIFY(!QFileInfo::exists(first));
    }

private:
    QTemporaryDir tmp_;
    QString root_;
};

// A core application is enough: it supplies the event loop that the waits need and requires no
// display.
QTEST_GUILESS_MAIN(DiskkitTest)
#include "diskkit_test.moc"
