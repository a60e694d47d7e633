// The report types, the asynchronous reports and the preview window, run
// offscreen; PDFs are read back with poppler's pdftotext and pdfinfo.
#include "quick_test_run.h"

#include "report/async_report.h"
#include "report/print_preview_wnd.h"
#include "report/reports.h"
#include "reportkit/preview_container.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QPrinter>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTimer>
#include <QToolButton>
#include <functional>

using namespace nuvex::orvo::client;

namespace {

// The HTML template of the module's own templates, and the folder of build/
// that keeps pictures for a person to look at.
QString htmlTemplate() {
    // Gives the template's place in the source tree, as a real file. The tests that set a template
    // by hand read this one, while HtmlReport names a resource path under :/report/templates/
    // instead, as certificateParameters checks.
    return QString::fromStdString(
        nuvex::orvo::testing::sourcePath("client/report/templates/html.ncr").string());
}
QString picturesFolder() {
    return QString::fromStdString(nuvex::orvo::testing::buildPath("report-pictures").string());
}

// Filled by recordMessages() and emptied by init() before each test. Many tests end by requiring
// it to be empty, so a single stray warning from Qt or the kit fails them; tests that provoke a
// message look for its text or its count here.
QStringList gMessages;
// The handler that qInstallMessageHandler() returned in initTestCase(). recordMessages() hands
// each message on to it, so noting a message does not swallow it.
QtMessageHandler gPrevious = nullptr;

// Every message but debug output is noted; the offscreen platform's note
// that it keeps no size hints is no fault of ours.
void recordMessages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    // Both conditions decide just what is noted; a debug message or the size-hint note still goes
    // on to the previous handler on the next line.
    if (type != QtDebugMsg && !text.contains(QLatin1String("propagateSizeHints"))) gMessages << text;
    if (gPrevious) gPrevious(type, context, text);
}

// Runs a command-line tool and returns its standard output as UTF-8 text. The arguments go over as
// a list with no shell between, so paths with spaces need no quoting. A program that does not
// start or takes over 30 seconds gives a null string, which callers see as missing text or a page
// count of -1; the exit code is not looked at.
QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000)) return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The lines of a page as laid out, each with its runs of spaces made one.
QStringList pageLines(const QString& pdf, int page) {
    // The same number after -f and -l picks a single page, and the final "-" sends the text to
    // standard output instead of a file. -layout keeps cells that stand side by side on one line,
    // which rowLines() and the footer checks depend on.
    const QString text = run(QStringLiteral("pdftotext"),
                             {QStringLiteral("-layout"), QStringLiteral("-f"), QString::number(page),
                              QStringLiteral("-l"), QString::number(page), pdf, QStringLiteral("-")});
    QStringList lines;
    // simplified() also trims the ends, so a line can be compared with an exact string whatever
    // the gaps between the columns. Blank lines stay in the list as empty strings.
    for (const QString& line : text.split(QLatin1Char('\n'))) lines << line.simplified();
    return lines;
}

// The lines of a page that show a model row; pdftotext may join "№" to a
// one-digit number.
QStringList rowLines(const QString& pdf, int page) {
    // The anchor keeps just the lines that begin with the number sign, which drops the page
    // header, the footer and blank lines. The order on the page is kept, so the result can be
    // compared directly with expectedRows().
    QStringList rows = pageLines(pdf, page).filter(QRegularExpression(QStringLiteral("^№")));
    // The space in the pattern is optional, so both readings end up alike: "№7" becomes "№ 7", and
    // "№ 12" is replaced by itself.
    rows.replaceInStrings(QRegularExpression(QStringLiteral("^№ ?")), QStringLiteral("№ "));
    return rows;
}

// Unlike pageLines() this asks for no layout and leaves the spacing as it comes, which suits
// searching for a phrase or counting how often it occurs, as with the stamp title.
QString pageText(const QString& pdf, int page) {
    return run(QStringLiteral("pdftotext"),
               {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"), QString::number(page), pdf,
                QStringLiteral("-")});
}

// Each page of a PDF rasterised at `dpi`, as the bytes of its picture.
QList<QByteArray> pagePictures(const QString& pdf, int dpi) {
    // The folder is removed when the function returns, so the pictures are read into memory here
    // rather than returned as paths.
    QTemporaryDir out;
    run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(dpi), pdf, out.filePath("p")});
    QList<QByteArray> pages;
    const QDir folder(out.path());
    // pdftoppm pads the page numbers in its file names to equal width, so sorting by name gives
    // page order. When the tool fails the list is empty, which the caller rules out by comparing
    // its size with pageCount().
    for (const QString& name : folder.entryList({QStringLiteral("p-*.ppm")}, QDir::Files, QDir::Name)) {
        QFile f(folder.filePath(name));
        if (f.open(QIODevice::ReadOnly)) pages << f.readAll();
    }
    return pages;
}

// What Qt's HTML reader made of a document: its text, every format, and
// which format each block, run and frame has, where.
QStringList formatsOf(const QTextDocument& document) {
    // Everything is flattened into strings so that two documents can be compared with one
    // QCOMPARE, which reports where the lists first differ. The blocks, runs and frames below
    // refer to formats by index, so the formats themselves are listed first.
    QStringList out{document.toPlainText()};
    const QVector<QTextFormat> formats = document.allFormats();
    for (const QTextFormat& format : formats) {
        QStringList properties;
        // A QMap iterates in key order, so equal formats give equal strings however their
        // properties were set.
        const QMap<int, QVariant> map = format.properties();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            QString value;
            // Streaming through QDebug also writes the type of the value, and it covers types such
            // as QTextLength and QBrush for which QVariant::toString() gives an empty string.
            QDebug(&value) << it.value();
            properties << QStringLiteral("%1=%2").arg(it.key()).arg(value);
        }
        out << properties.join(QLatin1Char(' '));
    }
    for (QTextBlock b = document.begin(); b.isValid(); b = b.next()) {
        out << QStringLiteral("block %1 %2 %3")
                   .arg(b.position())
                   .arg(b.blockFormatIndex())
                   .arg(b.charFormatIndex());
        for (auto it = b.begin(); !it.atEnd(); ++it)
            out << QStringLiteral("run %1 %2")
                       .arg(it.fragment().position())
                       .arg(it.fragment().charFormatIndex());
    }
    // A std::function, because the lambda has to call itself for the child frames, which a plain
    // auto lambda cannot do by its own name. Tables are frames too, so nested tables are reached
    // this way from the root frame.
    std::function<void(const QTextFrame*)> frames = [&](const QTextFrame* frame) {
        out << QStringLiteral("frame %1 %2 %3")
                   .arg(frame->firstPosition())
                   .arg(frame->lastPosition())
                   .arg(formats.indexOf(frame->frameFormat()));
        for (const QTextFrame* child : frame->childFrames()) frames(child);
    };
    frames(document.rootFrame());
    return out;
}

// Reads the "Pages:" line of pdfinfo. A missing or unreadable PDF has no such line and gives -1,
// which equals none of the expected counts, so the comparison fails instead of passing by chance.
int pageCount(const QString& pdf) {
    const QString info = run(QStringLiteral("pdfinfo"), {pdf});
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Returns width and height in points as pdfinfo prints them, with " x " between, or a null string
// when the line is absent. An A4 page on its side is 297 mm wide, 297 * 72 / 25.4 = 841.9 points,
// hence the "842" the tests look for.
QString pageSize(const QString& pdf) {
    const QString info = run(QStringLiteral("pdfinfo"), {pdf});
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("Page size:\\s+([\\d.]+ x [\\d.]+)")).match(info);
    return m.captured(1);
}

// The x of the left edge of each word `word` on a page, in points.
QList<double> wordXs(const QString& pdf, int page, const QString& word) {
    // With -bbox pdftotext writes one <word> element per word with its box in attributes. The
    // positions come back in the order of that output, and a word printed twice gives two entries.
    const QString html = run(QStringLiteral("pdftotext"),
                             {QStringLiteral("-bbox"), QStringLiteral("-f"), QString::number(page),
                              QStringLiteral("-l"), QString::number(page), pdf, QStringLiteral("-")});
    QList<double> xs;
    // The word is escaped because one of those searched for ends in a dot, which would otherwise
    // match any character. The closing tag in the pattern makes it a match of the whole word, not
    // of its beginning.
    const QRegularExpression re(
        QStringLiteral("<word xMin=\"([\\d.]+)\"[^>]*>%1</word>").arg(QRegularExpression::escape(word)));
    for (auto it = re.globalMatch(html); it.hasNext();) xs << it.next().captured(1).toDouble();
    return xs;
}

// One certificate in the shape setCertsInfo() takes. Serial and company are left to the caller, so
// a test can tell from the printed text which certificate a stamp belongs to; the other fields are
// the same each time.
QJsonObject cert(const QString& serial, const QString& company) {
    return QJsonObject{{"serial", serial},
                       {"subjectCompany", company},
                       {"subjectFio", "Иванов И. И."},
                       {"dateFrom", "01.01.2026"},
                       {"dateTo", "31.12.2026"}};
}

// About three A4 pages of paragraphs.
QString threePages() {
    // Seventy numbered paragraphs. Several tests require exactly three pages and look for the
    // stamps on page 3, so a change of this count, or of the template's font or margins, can move
    // the last page and break them together.
    QString html;
    for (int i = 1; i <= 70; ++i) html += QStringLiteral("<p>Абзац %1 печатной формы.</p>").arg(i);
    return html;
}

// Each printed stamp shows this title once, so counting it in the text of a page gives the number
// of stamps there.
const QString kStampTitle = QStringLiteral("ДОКУМЕНТ ПОДПИСАН ЭЛЕКТРОННОЙ ПОДПИСЬЮ");

// A list over the model "rows": per row its number, a name and a rich-text
// cell, a mark on row 50 only; a header; the footer "Страница N из M". The
// body has 297 - 2 * 15 - 10 - 10 = 247 mm, room for 30 rows of 8 mm.
const int kRowsPerPage = 30;
// $D{n} is the model column counted from 0. The cells stand from left to right without overlap, at
// 0-30, 30-100, 100-150 and 150-170 mm, and fill the 170 mm between the side margins (210 - 20 -
// 20). That order is what makes a row read back as the string expectedRows() builds.
const QString kRowItems = QStringLiteral(
    "<text template=\"true\" x=\"0\" y=\"0\" width=\"30\" height=\"6\">№ $D{0}</text>"
    "<text template=\"true\" x=\"30\" y=\"0\" width=\"70\" height=\"6\">$D{1}</text>"
    "<richtext x=\"100\" y=\"0\" width=\"50\" height=\"6\">$D{2}</richtext>"
    "<text x=\"150\" y=\"0\" width=\"20\" height=\"6\" printWhen=\"$D{0} == 50\">середина</text>");
// Two fields side by side at the same height, so pdftotext puts them on one line and page 2 of 4
// reads "Страница 2 из 4". The %1 in each format is for the kit to fill and has to survive
// rowsDefinition().
const QString kFooterItems = QStringLiteral(
    "<field source=\"pagenum\" format=\"Страница %1\" x=\"120\" y=\"2\" width=\"25\" height=\"5\"/>"
    "<field source=\"pagecount\" format=\"из %1\" x=\"145\" y=\"2\" width=\"25\" height=\"5\"/>");
// "rows" is the name under which setUpRows() adds the model and the key that the script data uses
// in its "models" object; the three have to agree.
const QString kModelSource = QStringLiteral("type=\"model\" source=\"rows\"");

// Each argument replaces one piece of a definition that otherwise works, so the error cases can
// each break a single thing and leave the rest as it was.
QString rowsDefinition(const QString& detail = kRowItems, const QString& footer = kFooterItems,
                       const QString& source = kModelSource, const QString& height = QStringLiteral("8")) {
    // The four values go in through a single arg() call, which fills the markers in one pass.
    // Chained arg() calls would also look at text already inserted and would fill the "%1" inside
    // the footer's format strings.
    return QStringLiteral(
               "<report type=\"textdoc\"><options pageWidth=\"210\" pageHeight=\"297\" topMargin=\"15\""
               " bottomMargin=\"15\" leftMargin=\"20\" rightMargin=\"20\" fontName=\"Arial\" "
               "fontSize=\"10\"/>"
               "<datasource id=\"Rows\" %1/>"
               "<pageheader height=\"10\"><text x=\"0\" y=\"0\" width=\"170\" height=\"6\">Ведомость</text>"
               "</pageheader><detail datasource=\"Rows\" height=\"%2\">%3</detail>"
               "<pagefooter height=\"10\">%4</pagefooter></report>")
        .arg(source, height, detail, footer);
}

// The cells of row `n` (from 1) as the models of the tests hold them.
QVariantList rowCells(int n) {
    // The first cell is an int and the other two are strings. The third holds tags and an
    // ampersand, so that a value treated as markup would show up as changed text in the PDF. The
    // script in asyncReportPrintsModelRows builds the same cells; change both together.
    return {n, QStringLiteral("Иванов-Петров %1").arg(n), QStringLiteral("<b>Ёлка %1</b> & Ко").arg(n)};
}

// setItem() grows the model as needed and takes ownership of the item. With a count of 0 nothing
// is set, so this adds neither rows nor columns, and the "no rows" case still expects a printed
// page rather than an error about a missing column.
void fillRows(QStandardItemModel& model, int count) {
    for (int r = 0; r < count; ++r) {
        const QVariantList cells = rowCells(r + 1);
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new QStandardItem();
            // Stored as a QVariant, so the row number stays an int; the text constructor of
            // QStandardItem would turn it into a string.
            item->setData(cells.at(c), Qt::EditRole);
            model.setItem(r, c, item);
        }
    }
}

// The rows `first` to `last` (from 1) as they read on a page, cells in order;
// the values' markup prints as text.
QStringList expectedRows(int first, int last) {
    // A range whose last row lies before its first gives an empty list. The case without rows
    // relies on this: its single page asks for rows 1 to 0.
    QStringList rows;
    for (int n = first; n <= last; ++n)
        rows << QStringLiteral("№ %1 Иванов-Петров %1 <b>Ёлка %1</b> & Ко%2")
                    .arg(n)
                    .arg(n == 50 ? QStringLiteral(" середина") : QString());
    return rows;
}

}  // namespace

// Qt Test runs the private slots in the order they are declared, calling init() before each test
// and once more for each row of a _data function. The tests share one temporary folder, so a test
// that checks for the absence of a file needs a name no earlier test has written. Q_OBJECT in a
// .cpp file needs the include of the .moc at the end.
class ReportTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Only builds the path and creates nothing. Names may hold subfolders, which the tests of
    // missing folders use.
    QString file(const QString& name) const { return dir_.filePath(name); }
    // Writes the text as UTF-8 over an earlier file of that name and returns its path, or a null
    // string if it cannot be opened. The file is closed as the function returns, so its contents
    // are on disk before the caller hands the path to a report.
    QString writeFile(const QString& name, const QString& text) const {
        QFile f(file(name));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return QString();
        f.write(text.toUtf8());
        return f.fileName();
    }
    // A report over `definition` with `rows` rows in its model "rows".
    void setUpRows(KitReport& report, const QString& definition, int rows, bool withModel = true) const {
        // The same file name serves each call, and the new definition overwrites the last. With
        // withModel false the definition still names the model "rows" but the report has none,
        // which is the first of the error cases.
        report.setReportFile(writeFile(QStringLiteral("rows.ncr"), definition));
        if (!withModel) return;
        QStandardItemModel* model = report.makeItemModel();
        fillRows(*model, rows);
        report.addItemModel(model, QStringLiteral("rows"));
    }

    // A folder of build/ that keeps the pictures of the PDFs for a person.
    static void keepPictures(const QString& pdf, const QString& name) {
        // Here the name is a prefix: pdftoppm adds the page number and the extension. The outcome
        // is not checked, since the pictures are for looking at and no test reads them.
        const QString out = QDir(picturesFolder()).filePath(name);
        QDir().mkpath(picturesFolder());
        run(QStringLiteral("pdftoppm"),
            {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("50"), pdf, out});
    }

    // Calls `method` of AsyncReport from script and waits for `done`.
    QVariant callAsync(QQmlEngine& engine, const QString& call) {
        // The call is pasted into a function that has a local "box", so a callback written inside
        // the call can reach it by name. The function returns the box at once and the callback
        // fills it later; both sides hold the same object, so the loop below sees the change.
        QJSValue result = engine.evaluate(QStringLiteral("(function() { var box = {called: false, args: []};"
                                                         "%1; return box; })()")
                                              .arg(call));
        if (result.isError()) return QStringLiteral("script error: ") + result.toString();
        // Polls for at most 600 * 25 ms = 15 seconds. qWait() runs the event loop meanwhile, which
        // lets queued calls and timers on this thread be delivered; a plain sleep would hold them
        // up.
        for (int i = 0; i < 600 && !result.property(QStringLiteral("called")).toBool(); ++i) QTest::qWait(25);
        return result.property(QStringLiteral("args")).toVariant();
    }

private Q_SLOTS:
    // Runs once before the tests. The handler is installed here, inside qExec(), and stays for the
    // rest of the run.
    void initTestCase() {
        QVERIFY(dir_.isValid());
        gPrevious = qInstallMessageHandler(recordMessages);
    }
    // Without this a warning logged by one test would fail the next one that requires an empty
    // list.
    void init() { gMessages.clear(); }

    void threePagesWithTwoCertificatesStampTheLastPageOnly() {
        HtmlReport report;
        report.setHtml(threePages());
        report.setPageNoVisible(true);
        // Three certificates where the template prints two stamps. The third has to be left out
        // without a warning, and its company is looked for below to show that it does not print.
        report.setCertsInfo(
            QJsonArray{cert("01AB", "ООО Ромашка"), cert("02CD", "АО Лютик"), cert("03EF", "Третий")});
        const QString pdf = file(QStringLiteral("three.pdf"));
        report.saveToPdf(QUrl::fromLocalFile(pdf));
        QCOMPARE(pageCount(pdf), 3);
        for (int page = 1; page <= 3; ++page) {
            const QString text = pageText(pdf, page);
            QVERIFY2(text.contains(QStringLiteral("Стр. %1").arg(page)), qPrintable(text));
            // Counted on each page, so the check covers both halves: two stamps on the last page
            // and none on pages 1 and 2.
            QCOMPARE(text.count(kStampTitle), page == 3 ? 2 : 0);
        }
        const QString last = pageText(pdf, 3);
        QVERIFY(last.contains(QStringLiteral("01AB")) && last.contains(QStringLiteral("АО Лютик")));
        QVERIFY(last.contains(QStringLiteral("с 01.01.2026 по 31.12.2026")));
        QVERIFY(!last.contains(QStringLiteral("Третий")));
        QVERIFY(pageText(pdf, 1).contains(QStringLiteral("Абзац 1 печатной формы.")));
        keepPictures(pdf, QStringLiteral("three_pages"));
        QVERIFY2(gMessages.isEmpty(), qPrintable(gMessages.join('\n')));
    }

    void oneCertificateStampsTheLeftAndCheckCertFalseNone() {
        HtmlReport report;
        report.setHtml(QStringLiteral("<p>Один</p>"));
        // With a single certificate the title's first word occurs once on the page, so its
        // position tells which side the stamp is on. The page number was not switched on for this
        // report, which is why it must be absent below.
        report.setCertsInfo(QJsonArray{cert("77", "Один")});
        const QString one = file(QStringLiteral("one.pdf"));
        report.saveToPdf(QUrl::fromLocalFile(one));
        QCOMPARE(pageText(one, 1).count(kStampTitle), 1);
        QVERIFY(!pageText(one, 1).contains(QStringLiteral("Стр. 1")));
        const QList<double> xs = wordXs(one, 1, QStringLiteral("ДОКУМЕНТ"));
        QCOMPARE(xs.size(), 1);
        QVERIFY2(xs[0] < 297.0, qPrintable(QString::number(xs[0])));  // left half of A4 (595 pt)

        // The definition's master switch wins over a stamp's own flag.
        KitReportPtr kit = report.buildReport();
        // buildReport() has already set checkCert to "true" because there is a certificate. Adding
        // the parameter again replaces that value, while cert0/exist stays "true", so a missing
        // stamp can only come from the switch.
        kit->addParameter(QStringLiteral("checkCert"), QStringLiteral("false"));
        const QString none = file(QStringLiteral("none.pdf"));
        kit->runReportToPDF(none);
        QCOMPARE(pageText(none, 1).count(kStampTitle), 0);
    }

    void landscapeTemplatePlacesStampsAndPageNumber() {
        HtmlReport report;
        report.setHtml(QStringLiteral("<p>Альбом</p>"));
        report.setPageNoVisible(true);
        report.setPaperOrientation(HtmlReport::Landscape);
        report.setCertsInfo(QJsonArray{cert("1", "А"), cert("2", "Б")});
        const QString pdf = file(QStringLiteral("landscape.pdf"));
        report.saveToPdf(QUrl::fromLocalFile(pdf));
        QVERIFY2(pageSize(pdf).startsWith(QStringLiteral("842")), qPrintable(pageSize(pdf)));
        const QList<double> xs = wordXs(pdf, 1, QStringLiteral("Сертификат"));
        QCOMPARE(xs.size(), 2);
        // Left margin 20 mm plus the stamps' 82.55 and 170.18 mm.
        const double mm = 72.0 / 25.4;
        // (20 + 82.55) mm is 290.7 points and the second stamp, at 20 + 170.18 mm, is at 539.1
        // points. The allowance of 12 points, about 4 mm, leaves room for the distance between the
        // stamp's edge and the word inside it.
        QVERIFY2(qAbs(xs[0] - (20 + 82.55) * mm) < 12, qPrintable(QString::number(xs[0])));
        QVERIFY2(qAbs(xs[1] - (20 + 170.18) * mm) < 12, qPrintable(QString::number(xs[1])));
        const QList<double> page = wordXs(pdf, 1, QStringLiteral("Стр."));
        QCOMPARE(page.size(), 1);
        // The expected place is 20 + 114.3 + 11.85 = 146.15 mm, or 414.3 points. Half of the
        // 23.707 mm width is added to reach the middle, while wordXs() measures the left edge of
        // the word, hence the wider allowance of 20 points.
        QVERIFY2(qAbs(page[0] - (20 + 114.3 + 23.707 / 2) * mm) < 20, qPrintable(QString::number(page[0])));
        keepPictures(pdf, QStringLiteral("landscape"));
    }

    void printsToAPdfPrinter() {
        HtmlReport report;
        report.setHtml(threePages());
        report.setPageNoVisible(true);
        report.setCertsInfo(QJsonArray{cert("1", "А"), cert("2", "Б")});
        // Prints through QPrinter rather than runReportToPDF(), with no real printer needed since
        // the output goes to a PDF file. The page count and stamps must match those of
        // saveToPdf(), so the layout may not depend on the printer's resolution.
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        const QString pdf = file(QStringLiteral("printed.pdf"));
        printer.setOutputFileName(pdf);
        report.buildReport()->print(printer);
        QCOMPARE(pageCount(pdf), 3);
        QVERIFY(pageText(pdf, 3).contains(QStringLiteral("Стр. 3")));
        QCOMPARE(pageText(pdf, 3).count(kStampTitle), 2);
        QCOMPARE(pageText(pdf, 2).count(kStampTitle), 0);
    }

    // The kit lays out a copy of the report's document: a table over several
    // pages prints every row once and in order, an image the document holds
    // as a resource prints, and the caller's document stays as it was. An
    // empty document prints one page.
    void documentCopyKeepsRowsImagesAndTheSource() {
        KitReport report;
        report.setReportFile(htmlTemplate());
        QTextDocument* document = report.makeTextDocument();
        QImage dot(8, 8, QImage::Format_RGB32);
        dot.fill(Qt::red);
        // The image exists just in the document's resources, with no file behind its name, so it
        // can print only if the copy that is laid out carries the resources along.
        document->addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("res:dot")), dot);
        QString html = QStringLiteral("<p><img src='res:dot' width='30' height='30'></p><table border='1'>");
        for (int i = 1; i <= 150; ++i)
            html += QStringLiteral("<tr><td>%1</td><td>Строка %1</td></tr>").arg(i);
        document->setHtml(html + QStringLiteral("</table>"));
        // Size, margin and font are noted before the run and compared after it. Laying out the
        // caller's document itself would leave the page size of the report in it.
        const QSizeF size = document->pageSize();
        const qreal margin = document->documentMargin();
        const QFont font = document->defaultFont();
        report.addParameter(QStringLiteral("pageNoVisible"), true);
        report.addParameter(QStringLiteral("checkCert"), QStringLiteral("false"));
        const QString pdf = file(QStringLiteral("table.pdf"));
        report.runReportToPDF(pdf);
        QCOMPARE(pageCount(pdf), 4);
        QStringList rows, expected;
        // The rows of the four pages are joined before comparing with 1 to 150, so a row lost or
        // repeated at a page break, or printed out of order, shows as a difference.
        for (int page = 1; page <= 4; ++page)
            rows << pageLines(pdf, page).filter(QRegularExpression(QStringLiteral("^\\d+ Строка \\d+$")));
        for (int i = 1; i <= 150; ++i) expected << QStringLiteral("%1 Строка %1").arg(i);
        QCOMPARE(rows, expected);
        // The 8 by 8 picture on the first page (without it Qt draws a stand-in).
        const QStringList images = run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf})
                                       .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Matches a picture on page 1 of 8 by 8 pixels. pdfimages lists the pixels of the stored
        // image, not the 30 by 30 at which the HTML shows it.
        QCOMPARE(
            images.filter(QRegularExpression(QStringLiteral("^\\s*1\\s+\\d+\\s+image\\s+8\\s+8\\s"))).size(),
            1);
        QCOMPARE(images.size(), 3);  // two heading lines and the picture
        QCOMPARE(document->pageSize(), size);
        QCOMPARE(document->documentMargin(), margin);
        QCOMPARE(document->defaultFont(), font);

        KitReport empty;
        empty.setReportFile(htmlTemplate());
        // The returned document is not used; the call is there to give the report a text document
        // that is empty, which differs from a report with no document at all.
        empty.makeTextDocument();
        empty.addParameter(QStringLiteral("pageNoVisible"), true);
        empty.addParameter(QStringLiteral("checkCert"), QStringLiteral("false"));
        const QString blank = file(QStringLiteral("empty.pdf"));
        empty.runReportToPDF(blank);
        QCOMPARE(pageCount(blank), 1);
        QVERIFY(pageText(blank, 1).contains(QStringLiteral("Стр. 1")));
        QVERIFY2(gMessages.isEmpty(), qPrintable(gMessages.join('\n')));
    }

    // HTML given to the report is read straight into the document the kit
    // lays out, whose default font is the definition's. That holds because
    // Qt's HTML reader gives the same formats whatever the document's default
    // font (sizes in em, %, pt and keywords, <font size>, headings, big and
    // small, margins and table paddings in em); the report then prints every
    // page as it prints the same HTML read into a document of the caller's.
    void htmlReadsAsADocumentDoes() {
        const QString css = QStringLiteral(
            "h2 { font-size: 1.5em; margin-bottom: 0.5em } td.n { font-size: 80%; padding: 0.3em }"
            " p.k { font-size: large; line-height: 120%; text-indent: 2em }");
        QString html = QStringLiteral(
            "<h1>Ведомость</h1><h2>Отдел</h2><p class='k'>Текст <font size='+2'>крупно</font>, "
            "<font size='2'>мелко</font>, <big>больше</big>, <small>меньше</small>, "
            "<span style='font-size: 2em'>2em</span>, <span style='font-size: 9pt'>9pt</span>, "
            "<span style='font-size: 12px; margin-left: 1em'>12px</span>, <tt>моно</tt>.</p>"
            "<ul><li>один</li><li style='margin-top: 1em'>два</li></ul>"
            "<table border='1' cellspacing='0' cellpadding='3' width='90%'>"
            "<tr><th width='20%'>№</th><th>Фамилия</th></tr>");
        for (int i = 1; i <= 90; ++i)
            html += QStringLiteral("<tr><td class='n'>%1</td><td>Иванов-%1 <b>Пётр</b></td></tr>").arg(i);
        html += QStringLiteral("</table><pre>  конец</pre>");

        QStringList expected;
        // The application's own font and two of other families at very different sizes, 7 and 21
        // points. If a size or margin in the HTML were worked out from the default font while
        // reading, the formats would differ between them.
        for (const QFont& font : {QGuiApplication::font(), QFont(QStringLiteral("Liberation Serif"), 7),
                                  QFont(QStringLiteral("DejaVu Sans Mono"), 21)}) {
            QTextDocument document;
            document.setDefaultFont(font);
            document.setDefaultStyleSheet(css);
            document.setHtml(html);
            const QStringList formats = formatsOf(document);
            // The first font's formats become the reference, and the other two are held against
            // it.
            if (expected.isEmpty()) expected = formats;
            QCOMPARE(formats, expected);
        }

        const QString ncr = htmlTemplate();
        KitReport fromHtml;
        fromHtml.setReportFile(ncr);
        fromHtml.setHtml(html, css);
        KitReport fromDocument;
        fromDocument.setReportFile(ncr);
        QTextDocument* document = fromDocument.makeTextDocument();
        // The style sheet has to be set before setHtml(), because QTextDocument applies it while
        // reading the HTML and does not restyle content already there.
        document->setDefaultStyleSheet(css);
        document->setHtml(html);
        for (KitReport* report : {&fromHtml, &fromDocument}) {
            report->addParameter(QStringLiteral("pageNoVisible"), true);
            report->addParameter(QStringLiteral("checkCert"), QStringLiteral("false"));
        }
        const QString a = file(QStringLiteral("from-html.pdf"));
        const QString b = file(QStringLiteral("from-document.pdf"));
        fromHtml.runReportToPDF(a);
        fromDocument.runReportToPDF(b);
        // At least three pages, with row 90 on the last, so that the comparison of pictures covers
        // page breaks inside the table and the text is known to have printed to its end.
        QVERIFY(pageCount(a) >= 3);
        QVERIFY(pageText(a, pageCount(a)).contains(QStringLiteral("Иванов-90")));
        const QList<QByteArray> pictures = pagePictures(a, 72);
        // Needed before the comparison below, since two empty lists, as from a failed pdftoppm,
        // would compare equal.
        QCOMPARE(pictures.size(), pageCount(a));
        QVERIFY(pictures == pagePictures(b, 72));

        // One of the two at a time.
        QVERIFY(fromHtml.textDocument() == nullptr);
        fromHtml.setTextDocument(document);
        // A null string stands for "no HTML given"; setting a document puts the report back into
        // that state.
        QVERIFY(fromHtml.html().isNull());
        // Even a null string counts as HTML given: it drops the document, and html() then compares
        // equal to the empty string.
        fromDocument.setHtml(QString());
        QVERIFY(fromDocument.textDocument() == nullptr);
        QCOMPARE(fromDocument.html(), QStringLiteral(""));
        QVERIFY2(gMessages.isEmpty(), qPrintable(gMessages.join('\n')));
    }

    void certificateParameters() {
        HtmlReport report;
        // Without certificates the flags are still set, to the string "false", for both stamps.
        // pageNoVisible is a real bool, so the two kinds of flag differ in type and a comparison
        // has to use the right one.
        KitReportPtr empty = report.buildReport();
        QCOMPARE(empty->parameter("checkCert"), QVariant(QStringLiteral("false")));
        QCOMPARE(empty->parameter("cert0/exist"), QVariant(QStringLiteral("false")));
        QCOMPARE(empty->parameter("cert1/exist"), QVariant(QStringLiteral("false")));
        QCOMPARE(empty->parameter("pageNoVisible"), QVariant(false));
        QCOMPARE(empty->reportFile(), QStringLiteral(":/report/templates/html.ncr"));

        QJsonObject numbered = cert("x", "y");
        // In HtmlReport a serial that is not a JSON string reads as empty. AsyncReport differs:
        // there the number 12 becomes the string "12".
        numbered["serial"] = 42;
        // The last element is not an object at all. It still counts as a certificate, so
        // cert2/exist is "true" and its fields are empty strings.
        report.setCertsInfo(QJsonArray{numbered, cert("b", "c"), QJsonValue(7)});
        KitReportPtr three = report.buildReport();
        QCOMPARE(three->parameter("checkCert"), QVariant(QStringLiteral("true")));
        QCOMPARE(three->parameter("cert0/serial"), QVariant(QString()));
        QCOMPARE(three->parameter("cert1/serial"), QVariant(QStringLiteral("b")));
        QCOMPARE(three->parameter("cert2/exist"), QVariant(QStringLiteral("true")));
        QCOMPARE(three->parameter("cert2/subjectFio"), QVariant(QString()));
    }

    void saveToPdfNamesFoldersAndSignals() {
        HtmlReport report;
        report.setHtml(QStringLiteral("<p>x</p>"));
        QSignalSpy saving(&report, &AbstractReport::savingToPdfChanged);
        // Shows two things at once: the missing folders a, b and c are made, and ".pdf" is added
        // to a name without it.
        report.saveToPdf(QUrl::fromLocalFile(file(QStringLiteral("a/b/c/report"))));
        QVERIFY(QFile::exists(file(QStringLiteral("a/b/c/report.pdf"))));
        // One signal when saving begins and one when it ends, so the property is false again by
        // the time saveToPdf() returns.
        QCOMPARE(saving.count(), 2);
        QVERIFY(!report.savingToPdf());
        report.saveToPdf(QUrl::fromLocalFile(file(QStringLiteral("report.PDF"))));
        // The suffix is compared with regard to case, so "report.PDF" does not count as having it
        // and gets ".pdf" added.
        QVERIFY(QFile::exists(file(QStringLiteral("report.PDF.pdf"))));

        // A PDF that cannot be written leaves nothing behind and says so.
        QDir().mkpath(file(QStringLiteral("taken.pdf/inside")));
        // "taken.pdf" is now a folder with something in it, so no file can take its place. The two
        // signals must come here as well, or savingToPdf would stay true after a failure.
        saving.clear();
        report.saveToPdf(QUrl::fromLocalFile(file(QStringLiteral("taken"))));
        QCOMPARE(saving.count(), 2);
        QVERIFY(QFileInfo(file(QStringLiteral("taken.pdf"))).isDir());
        QVERIFY(gMessages.join('\n').contains(QStringLiteral("Произошла ошибка при создании PDF в файл '")));

        // No file named: nothing is written into the working folder.
        gMessages.clear();
        saving.clear();
        report.saveToPdf(QUrl());
        report.saveToPdf(QUrl(QStringLiteral("https://example.org/x.pdf")));
        // An empty URL and one that is not a local file are turned away before saving starts, so
        // there is no signal, and each leaves one message, two in total.
        QCOMPARE(saving.count(), 0);
        QVERIFY(!QFile::exists(QStringLiteral(".pdf")));
        QCOMPARE(gMessages.size(), 2);
    }

    void propertiesSignalOnlyOnChange() {
        CustomHtmlReport report;
        QSignalSpy params(&report, &CustomHtmlReport::paramsChanged);
        report.setParams({{"a", 1}});
        // An equal map is no change, so of the two calls only the first signals, and the signal
        // carries the new map.
        report.setParams({{"a", 1}});
        QCOMPARE(params.count(), 1);
        QCOMPARE(params.at(0).at(0).toMap().value("a"), QVariant(1));
        HtmlReport html;
        QSignalSpy orientation(&html, &HtmlReport::paperOrientationChanged);
        // Portrait is what a new report has already, so this call is silent and the single signal
        // counted comes from the change to Landscape, which also selects the other template.
        html.setPaperOrientation(HtmlReport::Portrait);
        html.setPaperOrientation(HtmlReport::Landscape);
        QCOMPARE(orientation.count(), 1);
        QCOMPARE(html.buildReport()->reportFile(), QStringLiteral(":/report/templates/html_landscape.ncr"));
    }

    void customAndJsonReports() {
        CustomHtmlReport custom;
        custom.setNcrPath(QUrl::fromLocalFile(htmlTemplate()));
        custom.setHtml(QStringLiteral("<p>Своя</p>"));
        // The flags come once as a bool and once as a string. The serial printing below shows that
        // the stamp is visible, so both forms are understood in the definition's conditions.
        custom.setParams({{"checkCert", true}, {"cert0/exist", "true"}, {"cert0/serial", "<b>&"}});
        const QString pdf = file(QStringLiteral("custom.pdf"));
        custom.saveToPdf(QUrl::fromLocalFile(pdf));
        const QString text = pageText(pdf, 1);
        QVERIFY(text.contains(QStringLiteral("Своя")));
        QVERIFY2(text.contains(QStringLiteral("<b>&")), qPrintable(text));  // values print as text

        JsonReport json;
        QSignalSpy started(&json, &JsonReport::saveToPdfStarted);
        // With neither JSON nor template set, the call stops before the started signal. Further
        // down, with both set but the template missing, the signal comes and the run then fails
        // without leaving a file.
        json.saveToPdf(file(QStringLiteral("json.pdf")));
        QCOMPARE(started.count(), 0);
        json.setJson(QStringLiteral("{}"));
        json.setTemplatePath(QUrl::fromLocalFile(file(QStringLiteral("missing.ncr"))));
        json.saveToPdf(file(QStringLiteral("json.pdf")));
        QCOMPARE(started.count(), 1);
        QVERIFY(!QFile::exists(file(QStringLiteral("json.pdf"))));
    }

    void scriptsInDefinitionsAreRefused() {
        const QString ncr = file(QStringLiteral("script.ncr"));
        QFile f(ncr);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("<report type=\"textdoc\"><script>print()</script></report>");
        f.close();
        KitReport report;
        report.setReportFile(ncr);
        QVERIFY(!report.runReportToPreview());
        QVERIFY(report.hasError());
        QVERIFY2(report.lastErrorMsg().contains(QStringLiteral("script")), qPrintable(report.lastErrorMsg()));
        // The same error takes two forms: the preview returns false and keeps the message in the
        // report, while the PDF run throws a std::system_error. QFAIL records the failure and
        // returns from the test, so it does not pass through the catch.
        try {
            report.runReportToPDF(file(QStringLiteral("script.pdf")));
            QFAIL("no exception");
        } catch (const std::system_error& e) {
            QCOMPARE(QString::fromLatin1(e.code().category().name()), QStringLiteral("reportkit"));
        }
        QVERIFY(!QFile::exists(file(QStringLiteral("script.pdf"))));
    }

    // Entities declared in a definition never expand: the DOCTYPE that
    // declares them is refused, internal, external and parameter ones alike.
    void definitionsWithADoctypeAreRefused() {
        const QString body = QStringLiteral(
            "<report type=\"textdoc\"><datasource id=\"d\" type=\"txt\" source=\"static\"/>"
            "<detail datasource=\"d\" height=\"10\"><text>&e;</text></detail></report>");
        // In turn: an entity declared inside the definition, one read from a file, a whole
        // external DTD, and an entity declared by way of a parameter entity. The body refers to
        // the entity, so an expansion would have something to change.
        const QStringList doctypes{
            QStringLiteral("<!DOCTYPE report [<!ENTITY e \"expanded\">]>"),
            QStringLiteral("<!DOCTYPE report [<!ENTITY e SYSTEM \"file:///etc/hostname\">]>"),
            QStringLiteral("<!DOCTYPE report SYSTEM \"http://127.0.0.1:9/x.dtd\">"),
            QStringLiteral("<!DOCTYPE report [<!ENTITY % p \"<!ENTITY e 'x'>\"> %p;]>"),
        };
        for (const QString& doctype : doctypes) {
            const QString ncr = file(QStringLiteral("doctype.ncr"));
            QFile f(ncr);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // The order matters to XML: the declaration first, then the DOCTYPE, then the root
            // element. Otherwise the parser would object to the order and not to the DOCTYPE.
            f.write((QStringLiteral("<?xml version=\"1.0\"?>") + doctype + body).toUtf8());
            f.close();
            KitReport report;
            report.setReportFile(ncr);
            QVERIFY(!report.runReportToPreview());
            QVERIFY2(report.lastErrorMsg().contains(QStringLiteral("DOCTYPE is not allowed")),
                     qPrintable(doctype + QStringLiteral(": ") + report.lastErrorMsg()));
        }
        // Without a declaration the reference is an error of its own.
        const QString ncr = file(QStringLiteral("undeclared.ncr"));
        QFile f(ncr);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(body.toUtf8());
        f.close();
        KitReport report;
        report.setReportFile(ncr);
        QVERIFY(!report.runReportToPreview());
        // The same body without a DOCTYPE fails with another message, which shows that the cases
        // above were refused for the DOCTYPE and not for the reference in the text.
        QVERIFY2(report.lastErrorMsg().contains(QStringLiteral("Entity 'e' not declared")),
                 qPrintable(report.lastErrorMsg()));
    }

    // As many rows a page as fit, in order, each row's cells in order; the
    // footer numbers the pages; a model without rows gives one page.
    void modelBandPrintsEveryRow_data() {
        // The page counts follow from 30 rows to a page: 31 rows spill one onto a second page, and
        // 100 make 30 + 30 + 30 + 10 on four. No rows is the exception, with one page and not
        // zero.
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("pages");
        QTest::newRow("no rows") << 0 << 1;
        QTest::newRow("one full page") << kRowsPerPage << 1;
        QTest::newRow("one row more") << kRowsPerPage + 1 << 2;
        QTest::newRow("a hundred") << 100 << 4;
    }
    void modelBandPrintsEveryRow() {
        QFETCH(int, rows);
        QFETCH(int, pages);
        KitReport report;
        setUpRows(report, rowsDefinition(), rows);
        const QString pdf = file(QStringLiteral("rows%1.pdf").arg(rows));
        report.runReportToPDF(pdf);
        QCOMPARE(pageCount(pdf), pages);
        for (int page = 1; page <= pages; ++page) {
            // For page 4 of 100 rows the range is 3 * 30 + 1 = 91 to min(100, 120) = 100.
            // Comparing whole lists catches a row repeated at the top of the next page as well as
            // a missing one.
            QCOMPARE(rowLines(pdf, page),
                     expectedRows((page - 1) * kRowsPerPage + 1, std::min(rows, page * kRowsPerPage)));
            const QStringList lines = pageLines(pdf, page);
            QVERIFY(lines.contains(QStringLiteral("Ведомость")));
            QVERIFY2(lines.contains(QStringLiteral("Страница %1 из %2").arg(page).arg(pages)),
                     qPrintable(lines.join('\n')));
        }
        // The preview runs on the same report after the PDF, so the report must be reusable, and
        // its output has to break into the same number of pages.
        QVERIFY(report.runReportToPreview());
        QCOMPARE(report.output().pages.size(), pages);
        if (rows == 100) keepPictures(pdf, QStringLiteral("model_rows"));
        QVERIFY2(gMessages.isEmpty(), qPrintable(gMessages.join('\n')));
    }

    // Each fails the preview with the code's text and the detail, and the PDF
    // with the "reportkit" exception, leaving nothing at the path.
    void modelBandErrors_data() {
        // Each case names the start of the message, which belongs to the error code, and a detail
        // that points at the place in the definition. The definitions differ from the working one
        // in a single argument of rowsDefinition().
        QTest::addColumn<QString>("definition");
        QTest::addColumn<bool>("withModel");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("detail");
        const QString invalid = QStringLiteral("Неверное описание отчета");
        const QString noColumn =
            QStringLiteral("В модели данных отчета нет столбца, названного в его описании");
        const QString extra =
            QStringLiteral("<text template=\"true\" x=\"0\" y=\"0\" width=\"9\" height=\"5\">%1</text>");
        QTest::newRow("no model") << rowsDefinition() << false
                                  << QStringLiteral(
                                         "Отчету не передана модель данных, названная в его описании")
                                  << QStringLiteral("model \"rows\" of data source \"Rows\"");
        // The test models have columns 0, 1 and 2, so 3 is the first index beyond them.
        QTest::newRow("column beyond the model's")
            << rowsDefinition(kRowItems + extra.arg("$D{3}")) << true << noColumn
            << QStringLiteral("$D{3}: model \"rows\" has 3 columns");
        // References in printWhen are checked like those in the text of an item. Here the item has
        // no text, so the condition is the single place the column is named.
        QTest::newRow("column beyond, in a condition")
            << rowsDefinition(kRowItems + QStringLiteral("<rectangle printWhen=\"$D{7} == 1\"/>")) << true
            << noColumn << QStringLiteral("$D{7}: model \"rows\" has 3 columns");
        QTest::newRow("the text document in a model band")
            << rowsDefinition(QStringLiteral("<text resource=\"internal\"/>")) << true << invalid
            << QStringLiteral("cannot print the text document (resource=\"internal\")");
        // The footer prints once a page and has no current row, so $D{0} means nothing there even
        // though the model has that column.
        QTest::newRow("$D{} in the footer")
            << rowsDefinition(kRowItems, kFooterItems + extra.arg("$D{0}")) << true << invalid
            << QStringLiteral("$D{0} outside a detail band over a model");
        QTest::newRow("$D{} over the static source")
            << rowsDefinition(QStringLiteral("<text resource=\"internal\" printWhen=\"$D{1} == 2\"/>"),
                              kFooterItems, QStringLiteral("type=\"txt\" source=\"static\""))
            << true << invalid << QStringLiteral("$D{1} outside a detail band over a model");
        // The body is 297 - 15 - 15 - 10 - 10 = 247 mm, and a row of 250 mm would not fit even on
        // a fresh page; starting a new page for it could go on without end, so it is an error.
        QTest::newRow("a row higher than the body")
            << rowsDefinition(kRowItems, kFooterItems, kModelSource, QStringLiteral("250")) << true << invalid
            << QStringLiteral(
                   "a row of the detail band (250 mm) is higher than the room between page header "
                   "and footer (247 mm)");
    }
    void modelBandErrors() {
        QFETCH(QString, definition);
        QFETCH(bool, withModel);
        QFETCH(QString, message);
        QFETCH(QString, detail);
        KitReport report;
        // Three rows, so that an error comes from the definition and not from an empty model.
        setUpRows(report, definition, 3, withModel);
        QVERIFY(!report.runReportToPreview());
        QVERIFY(report.hasError());
        const QString text = report.lastErrorMsg();
        QVERIFY2(text.startsWith(message) && text.contains(detail), qPrintable(text));
        const QString pdf = file(QStringLiteral("failed.pdf"));
        try {
            report.runReportToPDF(pdf);
            QFAIL("no exception");
        } catch (const std::system_error& e) {
            QCOMPARE(QString::fromLatin1(e.code().category().name()), QStringLiteral("reportkit"));
            QVERIFY2(QString::fromStdString(e.what()).contains(detail), e.what());
        }
        // The cases share this file name, so a file left by one would also fail those after it.
        QVERIFY(!QFile::exists(pdf));
    }

    void asyncReportMakesReportsFromParameterMaps() {
        // The map a script would pass, given here from C++. The first certificate is empty, the
        // second has a number as its serial, and the models are one of two rows and one of none.
        QVariantMap params{
            {"ncrPath", ":/report/templates/html.ncr"},
            {"params", QVariantMap{{"x", 5}}},
            {"certsInfo", QVariantList{QVariantMap{}, QVariantMap{{"serial", 12}, {"subjectCompany", "Б"}}}},
            {"models", QVariantMap{{"rows", QVariantList{QVariantList{1, "a"}, QVariantList{2, "b"}}},
                                   {"none", QVariantList{}}}}};
        KitReportPtr report = AsyncReport::makeReport(params);
        QCOMPARE(report->parameter("x"), QVariant(5));
        QCOMPARE(report->parameter("checkCert"), QVariant(QStringLiteral("true")));
        // The empty certificate sets no parameters, yet it keeps its place: the one after it is
        // still cert1, not cert0.
        QVERIFY(!report->parameters().contains("cert0/exist"));
        QCOMPARE(report->parameter("cert1/serial"), QVariant(QStringLiteral("12")));
        // Unlike HtmlReport::buildReport(), makeReport() leaves this parameter unset when the map
        // does not name it.
        QVERIFY(!report->parameters().contains("pageNoVisible"));
        QAbstractItemModel* rows = report->itemModel("rows");
        QVERIFY(rows);
        QCOMPARE(rows->rowCount(), 2);
        QCOMPARE(rows->index(1, 1).data(Qt::EditRole), QVariant(QStringLiteral("b")));
        QCOMPARE(report->itemModel("none")->rowCount(), 0);

        // Turns the exception into its number so that each case fits one line; 0 means that
        // nothing was thrown.
        const auto code = [](const QVariantMap& p) {
            try {
                AsyncReport::makeReport(p);
            } catch (const std::system_error& e) {
                return e.code().value();
            }
            return 0;
        };
        // The codes in turn: neither a template path nor HTML gives 1, HTML without content gives
        // 2, and model rows of unequal length, here one cell and none, give 3.
        QCOMPARE(code({}), 1);
        QCOMPARE(code({{"html", QVariantMap{{"orientation", "landscape"}}}}), 2);
        QCOMPARE(code({{"ncrPath", "x"},
                       {"models", QVariantMap{{"m", QVariantList{QVariantList{1}, QVariantList{}}}}}}),
                 3);
        // The orientation is compared with regard to case: "Landscape" still gets the portrait
        // template, while "landscape" gives a wide page in asyncReportCallbacks.
        QCOMPARE(
            AsyncReport::makeReport({{"html", QVariantMap{{"content", "x"}, {"orientation", "Landscape"}}}})
                ->reportFile(),
            QStringLiteral(":/report/templates/html.ncr"));
    }

    void asyncReportCallbacks() {
        QQmlEngine engine;
        // The engine is the parent, so the object goes with the engine and the script's garbage
        // collector does not delete it while calls are pending.
        auto* async = new AsyncReport(&engine);
        engine.globalObject().setProperty(QStringLiteral("AsyncReport"), engine.newQObject(async));
        engine.globalObject().setProperty(QStringLiteral("dir"), dir_.path());
        // Refers to the "box" that callAsync() declares around the call. slice() turns the
        // arguments object into a true array, which reaches C++ as a list; success passes no
        // arguments, so its length is then 0.
        const QString done = QStringLiteral(
            "function() { box.called = true; box.args = Array.prototype.slice.call(arguments); }");

        QVariant args = callAsync(
            engine,
            QStringLiteral("AsyncReport.saveToPdf({html: {content: '<p>x</p>', orientation: 'landscape'}},"
                           " dir + '/async', %1)")
                .arg(done));
        QCOMPARE(args.toList().size(), 0);
        QVERIFY(pageSize(file(QStringLiteral("async.pdf"))).startsWith(QStringLiteral("842")));

        args = callAsync(engine, QStringLiteral("AsyncReport.saveToPdf({}, dir + '/none', %1)").arg(done));
        // A failure passes one object with an "error" member. value(0) gives an invalid QVariant
        // when the list is empty, so a missing error shows as a failed comparison below and not as
        // a crash.
        const QVariantMap e1 = args.toList().value(0).toMap().value("error").toMap();
        QCOMPARE(e1.value("code").toInt(), 1);
        QCOMPARE(e1.value("category").toString(), QStringLiteral("report"));
        QCOMPARE(e1.value("message").toString(), QStringLiteral("Параметр ncrPath не задан или пустой"));

        // A PDF the kit cannot write is a failure, and nothing is left there.
        QDir().mkpath(file(QStringLiteral("blocked.pdf/x")));
        args =
            callAsync(engine, QStringLiteral("AsyncReport.saveToPdf({html: {content: 'x', orientation: 'p'}},"
                                             " dir + '/blocked.pdf', %1)")
                                  .arg(done));
        const QVariantMap e2 = args.toList().value(0).toMap().value("error").toMap();
        QCOMPARE(e2.value("category").toString(), QStringLiteral("reportkit"));
        // The path given already ended in ".pdf", so the name in the error shows that the suffix
        // was not added a second time.
        QVERIFY(e2.value("errorInfo").toString().endsWith(QStringLiteral("blocked.pdf")));

        args = callAsync(
            engine,
            QStringLiteral("AsyncReport.showPreview({html: {orientation: 'landscape'}}, %1)").arg(done));
        const QVariantMap e3 = args.toList().value(0).toMap().value("error").toMap();
        QCOMPARE(e3.value("code").toInt(), 2);
        QCOMPARE(
            e3.value("message").toString(),
            QStringLiteral(
                "Ошибка при открытии окна просмотра: Параметр content для HTML-отчета не задан или пустой"));

        args = callAsync(
            engine, QStringLiteral("AsyncReport.showPreview({html: {content: '<p>x</p>', orientation: 'p'},"
                                   " saveToPdfButtonVisible: false}, %1)")
                        .arg(done));
        QCOMPARE(args.toList().size(), 0);
        // The callback does not hand over the window, so it is looked for among the top-level
        // widgets; the check for visibility passes over a window that is closed but not yet
        // deleted.
        PrintPreviewWnd* window = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* p = qobject_cast<PrintPreviewWnd*>(w); p && p->isVisible()) window = p;
        QVERIFY(window);
        QVERIFY(!window->findChild<QToolButton*>(QStringLiteral("savePdfTbBtn"))->isVisible());
        // Widgets may be used on the GUI thread alone, so the page container has to live there
        // whatever thread prepared the report.
        QCOMPARE(window->pageContainer()->thread(), QThread::currentThread());
        window->close();
        // Lets the event loop run so that the closed window can be deleted before the next step.
        QTest::qWait(20);

        // Without a callback the work still happens.
        engine.evaluate(QStringLiteral(
            "AsyncReport.saveToPdf({html: {content: 'x', orientation: 'p'}}, dir + '/quiet.pdf')"));
        // There is no callback to wait for, so the test polls for the file itself.
        QTRY_VERIFY(QFile::exists(file(QStringLiteral("quiet.pdf"))));
        QVERIFY2(gMessages.isEmpty(), qPrintable(gMessages.join('\n')));
    }

    // Rows that script data gives AsyncReport reach its PDF, and the PDF the
    // preview window writes from its own copy of the report.
    void asyncReportPrintsModelRows() {
        QQmlEngine engine;
        auto* async = new AsyncReport(&engine);
        engine.globalObject().setProperty(QStringLiteral("AsyncReport"), engine.newQObject(async));
        engine.globalObject().setProperty(QStringLiteral("dir"), dir_.path());
        engine.globalObject().setProperty(QStringLiteral("ncr"),
                                          writeFile(QStringLiteral("async.ncr"), rowsDefinition()));
        // The rows become a global of the engine, which both calls below use. Forty rows make a
        // full page of 30 and a second page of 10, and their values are those of rowCells(), so
        // expectedRows() applies here too.
        const QJSValue made =
            engine.evaluate(QStringLiteral("var rows = []; for (var n = 1; n <= 40; ++n) rows.push([n, "
                                           "'Иванов-Петров ' + n, '<b>Ёлка ' + n + '</b> & Ко'])"));
        QVERIFY2(!made.isError(), qPrintable(made.toString()));
        const QString done = QStringLiteral(
            "function() { box.called = true; box.args = Array.prototype.slice.call(arguments); }");

        QVariant args = callAsync(
            engine,
            QStringLiteral(
                "AsyncReport.saveToPdf({ncrPath: ncr, models: {rows: rows}}, dir + '/async_rows', %1)")
                .arg(done));
        QCOMPARE(args.toList().size(), 0);
        const QString pdf = file(QStringLiteral("async_rows.pdf"));
        QCOMPARE(pageCount(pdf), 2);
        QCOMPARE(rowLines(pdf, 1), expectedRows(1, kRowsPerPage));
        QCOMPARE(rowLines(pdf, 2), expectedRows(kRowsPerPage + 1, 40));

        args = callAsync(
            engine,
            QStringLiteral("AsyncReport.showPreview({ncrPath: ncr, models: {rows: rows}}, %1)").arg(done));
        QCOMPARE(args.toList().size(), 0);
        PrintPreviewWnd* window = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* p = qobject_cast<PrintPreviewWnd*>(w); p && p->isVisible()) window = p;
        QVERIFY(window);
        const QString copy = file(QStringLiteral("preview_rows.pdf"));
        // A failure's warning box would wait for a person.
        QTimer::singleShot(5000, window, [] {
            if (QWidget* box = QApplication::activeModalWidget()) box->close();
        });
        QVERIFY(window->writePdf(copy));
        QCOMPARE(pageCount(copy), 2);
        QCOMPARE(rowLines(copy, 2), expectedRows(kRowsPerPage + 1, 40));
        window->close();
        QTest::qWait(20);
        QVERIFY2(gMessages.isEmpty(), qPrintable(gMessages.join('\n')));
    }

    void previewWindow() {
        HtmlReport report;
        report.setHtml(threePages());
        report.setPageNoVisible(true);
        report.setCertsInfo(QJsonArray{cert("1", "А")});
        auto* window = new PrintPreviewWnd();
        // The window deletes itself after closing, so nothing here deletes it. The QPointer turns
        // null when that happens, which is how the test sees it.
        QPointer<PrintPreviewWnd> guard(window);
        window->setReport(report.buildReport());
        QVERIFY(window->isVisible());
        QCOMPARE(window->windowTitle(), QStringLiteral("Печать"));
        QDir().mkpath(picturesFolder());
        window->grab().save(picturesFolder() + QStringLiteral("/preview.png"));
        auto* zoomIn = window->findChild<QToolButton*>(QStringLiteral("zoomInTbBtn"));
        auto* zoomOut = window->findChild<QToolButton*>(QStringLiteral("zoomOutTbBtn"));
        auto* container = window->pageContainer();
        // QScrollArea makes its widget a child of the viewport, so this shows that the container
        // really is the scrolled widget.
        QCOMPARE(container->parent(), window->findChild<QScrollArea*>("scrollArea")->viewport());
        // The click count is bounded so that a button that fails to become disabled fails the
        // check below instead of looping without end.
        for (int i = 0; i < 40 && zoomIn->isEnabled(); ++i) zoomIn->click();
        QVERIFY(!zoomIn->isEnabled());
        QVERIFY(container->currentScaleFactor() >= 3);
        for (int i = 0; i < 60 && zoomOut->isEnabled(); ++i) zoomOut->click();
        QVERIFY(!zoomOut->isEnabled());
        // The scale is reached by many small steps, so the tiny term allows for rounding in the
        // floating-point sum.
        QVERIFY(container->currentScaleFactor() <= 0.1 + 1e-9);
        QVERIFY(zoomIn->isEnabled());

        // The hover image, and none for a disabled button.
        auto* print = window->findChild<QToolButton*>(QStringLiteral("printTbBtn"));
        // Copies of an icon share a cache key, which makes it a cheap way to tell which image a
        // button shows. The events are sent by hand because the offscreen platform has no mouse.
        const qint64 normal = print->icon().cacheKey();
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(print, &enter);
        QCOMPARE(print->icon().cacheKey(), print->property("hoverIcon").value<QIcon>().cacheKey());
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(print, &leave);
        QCOMPARE(print->icon().cacheKey(), normal);
        // zoomOut is still disabled from the clicks above, which this check needs; a button that
        // is enabled would take on its hover image.
        QApplication::sendEvent(zoomOut, &enter);
        QVERIFY(zoomOut->icon().cacheKey() != zoomOut->property("hoverIcon").value<QIcon>().cacheKey());

        // Closing is refused while the PDF is written; the ring keeps turning.
        bool refused = false;
        // The timer is set before writePdf() and can fire only if writePdf() runs the event loop
        // while it works. If it did not, refused would stay false, so the flag proves both that
        // the window stays responsive and that it does not close.
        QTimer::singleShot(0, window, [window, &refused] {
            refused = window->isBusy() && !window->close() && window->isVisible();
        });
        QVERIFY(window->writePdf(file(QStringLiteral("preview.pdf"))));
        QVERIFY(refused);
        QCOMPARE(pageCount(file(QStringLiteral("preview.pdf"))), 3);
        QVERIFY(!window->isBusy());

        // This size is compared with that of the next window, so it has to differ from the
        // default; the position is set too but is not compared.
        window->resize(700, 500);
        window->move(40, 30);
        QVERIFY(window->close());
        QTRY_VERIFY(guard.isNull());

        // The next window comes back at the last one's size.
        auto* second = new PrintPreviewWnd();
        second->setReport(report.buildReport());
        QCOMPARE(second->size(), QSize(700, 500));
        second->close();
        // The same names that main() sets, so this opens the store that the window wrote when it
        // closed.
        QSettings settings(QCoreApplication::organizationName(), QCoreApplication::applicationName());
        QVERIFY(settings.contains(QStringLiteral("//Geometry save//Window/PrintPreviewWnd")));
    }

    void failedPreviewReleasesItsWindow() {
        auto report = std::make_shared<KitReport>();
        report->setReportFile(file(QStringLiteral("absent.ncr")));
        auto* window = new PrintPreviewWnd();
        QPointer<PrintPreviewWnd> guard(window);
        // Set before setReport(), because the error box is modal and setReport() does not return
        // until it is closed. The timer fires inside the box's own event loop.
        QTimer::singleShot(0, [] {
            if (QWidget* box = QApplication::activeModalWidget()) box->close();
        });
        window->setReport(report);
        QVERIFY(!window->isVisible());
        // A window that was not shown gets no close from the user, so it has to release itself
        // after the failure.
        QTRY_VERIFY(guard.isNull());
    }

    void qmlModule() {
        QQmlEngine engine;
        // Points at the built module, so the import tests the registration as an application would
        // use it.
        engine.addImportPath(QString::fromStdString(nuvex::orvo::testing::buildPath("qml").string()));
        QQmlComponent component(&engine);
        component.setData(
            "import QtQuick 2.0\nimport Tarvik.Nuvex.Orvo.Report 1.0\n"
            "QtObject { property var html: HtmlReport { paperOrientation: HtmlReport.Landscape }\n"
            " property var json: JsonReport {}\n property var custom: CustomReport {}\n"
            " property var customHtml: CustomHtmlReport {}\n property bool async: typeof "
            "AsyncReport.saveToPdf === 'function' }",
            QUrl());
        // create() gives null when a type or property is not registered, and errorString() then
        // says which. The object is declared after the engine and so is destroyed before it.
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        QVERIFY(object->property("async").toBool());
        // The cast succeeds only if the QML type is this very C++ class, and the enum value shows
        // that HtmlReport.Landscape is reachable from QML.
        auto* html = qvariant_cast<HtmlReport*>(object->property("html"));
        QVERIFY(html);
        QCOMPARE(html->paperOrientation(), HtmlReport::Landscape);
    }
};

// The order matters. The folders and the platform are set before QApplication exists, because it
// reads the platform when constructed. The organisation and application names come before the
// tests, since the window's saved geometry is stored under them. The temporary home is declared
// first and so outlives both the application and the tests.
int main(int argc, char** argv) {
    // The person's folders stay inside the run.
    QTemporaryDir home;
    nuvex::orvo::testing::keepPersonFoldersIn(home.path());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Tarvik"));
    QCoreApplication::setApplicationName(QStringLiteral("report_tests"));
    ReportTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "report_test.moc"
