// QR codes through "PaperkitCpp": each SVG is drawn to a PNG and read back
// with zbarimg; the save dialog of a print form, its folder and the name it
// offers.
#include "paperkit/paperkit.h"

#include "quick_test_run.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QStandardPaths>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

using nuvex::orvo::client::Paperkit;

// Drives Paperkit from script, as print forms do, and calls its static helpers directly. The
// private methods turn each callback into a plain return value for the slots.
class PaperkitTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Shared by all slots; the script global PaperkitCpp set in initTestCase stays in place for
    // them.
    QQmlEngine engine_;

    // Calls generateQrCode with the value of `data` (script) and returns
    // the callback's argument.
    QJSValue generate(const QString& data) {
        // The callback fills a script object that this side can watch. `called` is separate from
        // `result`, so an undefined result still counts as an answer.
        QJSValue box = engine_.evaluate(
            QStringLiteral(
                "(function() { var box = {called: false}; PaperkitCpp.generateQrCode(%1, function(r) {"
                " box.called = true; box.result = r; }); return box; })()")
                .arg(data));
        // A script error means that no callback will come, so it is returned at once instead of
        // after the full wait.
        if (box.isError()) return box;
        // At most 400 steps of 10 ms, about 4 seconds. qWait runs the event loop, without which
        // the result of the background task would not be delivered.
        for (int i = 0; i < 400 && !box.property(QStringLiteral("called")).toBool(); ++i) QTest::qWait(10);
        return box.property(QStringLiteral("result"));
    }

    // What zbarimg reads in the drawn SVG.
    QByteArray decode(const QByteArray& svg, bool binary) {
        QSvgRenderer renderer(svg);
        if (!renderer.isValid()) return "invalid svg";
        // The view box counts one unit per module, so its width is the symbol's side, 21 for the
        // smallest symbol.
        const int side = renderer.viewBox().width();
        // Aims at about 600 pixels but keeps at least 4 per module: side 21 gives 28, while side
        // 177 gives 3 and is raised to 4.
        const int scale = std::max(4, 600 / side);
        QImage image((side + 8) * scale, (side + 8) * scale, QImage::Format_RGB32);
        // The white fill supplies the quiet zone a reader needs: 4 modules on every side, hence
        // side + 8 in the size and the offset of 4 * scale below.
        image.fill(Qt::white);
        QPainter painter(&image);
        renderer.render(&painter, QRectF(4 * scale, 4 * scale, side * scale, side * scale));
        painter.end();
        const QString png = dir_.filePath(QStringLiteral("qr.png"));
        image.save(png);
        QProcess zbar;
        QStringList arguments{QStringLiteral("--raw"), QStringLiteral("-q")};
        // Binary mode returns the bytes undecoded, so arbitrary data can be compared.
        if (binary) arguments << QStringLiteral("-Sbinary");
        zbar.start(QStringLiteral("zbarimg"), arguments << png);
        zbar.waitForFinished(30000);
        QByteArray out = zbar.readAllStandardOutput();
        // Text output ends with a line break that is not part of the code's content. Binary output
        // is left alone, as a final 0x0A there could be data.
        if (!binary && out.endsWith('\n')) out.chop(1);
        return out;
    }

    // Asks for a path with `folder` and `name`; `answer` ends the dialog
    // that opens. Returns the callback's argument, or "(no answer)".
    QString askPath(const QUrl& folder, const QString& name, const std::function<void(QFileDialog*)>& answer,
                    QString* directory = nullptr, QString* offered = nullptr) {
        // A fresh object for each call, so an answer from an earlier dialog cannot be taken for
        // this one.
        QJSValue box = engine_.newObject();
        engine_.globalObject().setProperty(QStringLiteral("box"), box);
        engine_.globalObject().setProperty(QStringLiteral("folder"), engine_.toScriptValue(folder));
        // Folder and name are passed as globals rather than pasted into the script, so quotes and
        // line breaks in them need no escaping.
        engine_.globalObject().setProperty(QStringLiteral("offered"), name);
        engine_.evaluate(
            QStringLiteral("PaperkitCpp.askPdfPath(folder, offered, function (path) { box.called = true; "
                           "box.path = path })"));
        QFileDialog* dialog = nullptr;
        (void)QTest::qWaitFor([&] {
            // Searches the top-level widgets, as askPdfPath does not hand out its dialog. The
            // visibility check passes over one that is closed but not yet deleted.
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) dialog = d;
            return dialog != nullptr;
        });
        if (!dialog) return QStringLiteral("(no dialog)");
        // Folder and offered name must be read before `answer` runs, because closing the dialog
        // deletes it.
        if (directory) *directory = dialog->directory().absolutePath();
        if (offered)
            if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                *offered = edit->text();
        answer(dialog);
        (void)QTest::qWaitFor([&] { return box.property(QStringLiteral("called")).toBool(); }, 2000);
        // "(no answer)" keeps a callback that never came apart from the empty path of a cancelled
        // dialog.
        return box.property(QStringLiteral("called")).toBool()
                   ? box.property(QStringLiteral("path")).toString()
                   : QStringLiteral("(no answer)");
    }

private Q_SLOTS:
    void initTestCase() {
        // Puts the object under the name the plug-in uses, so the scripts run without loading the
        // plug-in.
        engine_.globalObject().setProperty(QStringLiteral("PaperkitCpp"),
                                           engine_.newQObject(new Paperkit(&engine_)));
    }

    // The checks of the SVG text come before the skip, so they hold even where zbarimg is not
    // installed.
    void abcIsAVersionOneSymbol() {
        const QJSValue svg = generate(QStringLiteral("'abc'"));
        const QByteArray text = svg.toVariant().toByteArray();
        // 21 by 21 modules is the size of a version 1 symbol, the smallest there is.
        QVERIFY2(text.contains("viewBox=\"0 0 21 21\""), text.constData());
        // Each dark module is a 1x1 square of the path; the first two belong to the finder pattern
        // in the top left corner.
        QVERIFY(text.contains("<path d=\"M0,0h1v1h-1z M1,0h1v1h-1z"));
        if (QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty())
            QSKIP("zbarimg is not installed");
        QCOMPARE(decode(text, false), QByteArray("abc"));
    }

    void cyrillicAndBytesRoundTrip() {
        if (QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty())
            QSKIP("zbarimg is not installed");
        const QByteArray cyrillic = generate(QStringLiteral("'Счёт № 17'")).toVariant().toByteArray();
        QCOMPARE(QString::fromUtf8(decode(cyrillic, false)), QStringLiteral("Счёт № 17"));
        // All 256 byte values, starting with zero, go in as an ArrayBuffer. Any treatment as text
        // or as a zero-terminated string would change or shorten them.
        const QByteArray bytes =
            generate(QStringLiteral("(function() { var a = new Uint8Array(256);"
                                    " for (var i = 0; i < 256; ++i) a[i] = i; return a.buffer; })()"))
                .toVariant()
                .toByteArray();
        QByteArray all(256, 0);
        for (int i = 0; i < 256; ++i) all[i] = char(i);
        QCOMPARE(decode(bytes, true), all);
    }

    void wrongDataAndTooMuchData() {
        const QJSValue number = generate(QStringLiteral("12"));
        QCOMPARE(number.property("error").property("message").toString(),
                 QStringLiteral(
                     "Ошибка формирования QR-кода: данные должны иметь тип либо string, либо QByteArray"));
        // The type error comes from a plain std::runtime_error, which carries no code; the
        // capacity error below does have one.
        QVERIFY(number.property("error").property("code").isUndefined());
        QVERIFY(generate(QStringLiteral("({a: 1})")).property("error").isObject());

        // 2331 bytes is the most a version 40 symbol holds at medium correction, and its side is
        // 21 + 4 * 39 = 177 modules. One byte more must fail.
        QVERIFY(generate(QStringLiteral("'a'.repeat(2331)"))
                    .toVariant()
                    .toByteArray()
                    .contains("viewBox=\"0 0 177 177\""));
        const QJSValue error = generate(QStringLiteral("'a'.repeat(2332)")).property("error");
        QCOMPARE(error.property("code").toInt(), 3);
        QCOMPARE(error.property("category").toString(), QStringLiteral("qrcode"));
        QVERIFY2(error.property("message").toString().endsWith(QStringLiteral(": internal error")),
                 qPrintable(error.property("message").toString()));
        QVERIFY(error.property("errorInfo").isUndefined());
    }

    void pdfFileNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("file");
        QTest::newRow("a title") << QStringLiteral("Договор поставки № 17")
                                 << QStringLiteral("Договор поставки № 17.pdf");
        QTest::newRow("separators and reserved characters")
            << QStringLiteral("a/b\\c:d*e?f\"g<h>i|j") << QStringLiteral("a b c d e f g h i j.pdf");
        // A run of line breaks or tabs becomes a single blank, while the dots inside the name
        // stay.
        QTest::newRow("line breaks and tabs")
            << QStringLiteral("1.\n2.\n\n3.\tend") << QStringLiteral("1. 2. 3. end.pdf");
        // Trimming gives "..hidden .", the leading dots go, and the end loses its dot and then the
        // blank before it.
        QTest::newRow("leading dots, trailing blanks")
            << QStringLiteral("  ..hidden .  ") << QStringLiteral("hidden.pdf");
        QTest::newRow("its own suffix") << QStringLiteral("report.PDF") << QStringLiteral("report.pdf");
        QTest::newRow("empty") << QString() << QStringLiteral("Печатная форма.pdf");
        // The slashes become a blank that is trimmed away and the dots are removed as leading
        // ones, so nothing is left and the default name is used.
        QTest::newRow("nothing fit") << QStringLiteral("/// ...") << QStringLiteral("Печатная форма.pdf");
        // 300 letters are cut to 120; the suffix comes on top, for 124 in all.
        QTest::newRow("long") << QString(300, QChar(0x0416))
                              << QString(120, QChar(0x0416)) + QStringLiteral(".pdf");
    }

    void pdfFileNames() {
        QFETCH(QString, name);
        QFETCH(QString, file);
        QCOMPARE(Paperkit::pdfFileName(name), file);
    }

    // The folder last used while it exists, else the person's documents
    // folder while that exists, else their home.
    void startFolders() {
        const QString documents = QDir::home().filePath(QStringLiteral("Documents"));
        // Deletes the Documents folder of the current home with all its contents, so this slot
        // depends on main() having moved the person's folders into a temporary one.
        QDir(documents).removeRecursively();
        QCOMPARE(Paperkit::startFolder(QUrl()), QDir::homePath());
        QVERIFY(QDir().mkpath(documents));
        QCOMPARE(Paperkit::startFolder(QUrl()), documents);
        QCOMPARE(Paperkit::startFolder(QUrl::fromLocalFile(dir_.path())), dir_.path());
        // A local folder that does not exist and, below, a URL that is not local both fall through
        // to the documents folder.
        QCOMPARE(Paperkit::startFolder(QUrl::fromLocalFile(dir_.filePath(QStringLiteral("gone")))),
                 documents);
        QCOMPARE(Paperkit::startFolder(QUrl(QStringLiteral("https://example.org/"))), documents);
    }

    void saveDialogOffersTheNameInTheFolder() {
        // Made again here so that the slot does not depend on startFolders having run before it.
        QDir().mkpath(QDir::home().filePath(QStringLiteral("Documents")));
        QString directory, offered;
        // The colon turns into a blank and merges with the one after it, which gives "Договор
        // поставка.pdf". accept is invoked by name through the meta-object.
        const QString path = askPath(
            QUrl(), QStringLiteral("Договор: поставка"),
            [](QFileDialog* d) { QMetaObject::invokeMethod(d, "accept"); }, &directory, &offered);
        QCOMPARE(directory, QDir::home().filePath(QStringLiteral("Documents")));
        QCOMPARE(offered, QStringLiteral("Договор поставка.pdf"));
        // The path is only returned; choosing it does not create the file.
        QCOMPARE(path, QDir::home().filePath(QStringLiteral("Documents/Договор поставка.pdf")));
    }

    void saveDialogInTheLastFolderCancelled() {
        QString directory;
        const QString path = askPath(
            QUrl::fromLocalFile(dir_.path()), QStringLiteral("x"),
            [](QFileDialog* d) { QMetaObject::invokeMethod(d, "reject"); }, &directory);
        QCOMPARE(directory, dir_.path());
        // Cancelling calls back with an empty string; "(no answer)" here would mean that the
        // callback was never called.
        QCOMPARE(path, QString());
    }
};

int main(int argc, char** argv) {
    // The person's folders stay inside the run.
    QTemporaryDir home;
    // Has to come before anything asks for the home or documents folder, as startFolders deletes
    // and recreates Documents there.
    nuvex::orvo::testing::keepPersonFoldersIn(home.path());
    // Read when the QApplication is constructed, so it must be set before that; the dialogs then
    // need no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The save dialog is a widget.
    QApplication app(argc, argv);
    // Created after the application, because its QQmlEngine member needs one, and destroyed before
    // it.
    PaperkitTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "paperkit_test.moc"
