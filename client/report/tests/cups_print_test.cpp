// Printing through a real CUPS queue: the test runs a cupsd of its own
// (testing/cups/cups-pdf-queue.sh: configuration, socket, spool and logs in a
// folder of the run) with one printer-driver-cups-pdf queue, presses the
// preview's print button, accepts Qt's print dialog, and compares the PDF the
// queue wrote, page by page, with the PDF the report writes itself.
//
// The cups-pdf backend refuses to run without root ("CUPS-PDF cannot be
// called without root privileges!") and reads its settings only from
// /etc/cups, so the test runs as root and its jobs belong to a user name that
// no account has: cups-pdf writes such jobs into its anonymous folder
// (/var/spool/cups-pdf/ANONYMOUS by default), never into a home folder; the
// test removes its files there.
#include "quick_test_run.h"

#include "report/print_preview_wnd.h"
#include "report/reports.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <unistd.h>

using namespace nuvex::orvo::client;

namespace {

const QString kQueue = QStringLiteral("orvo-pdf");
const QString kCupsd = QStringLiteral("/usr/sbin/cupsd");
const QString kBackend = QStringLiteral("/usr/lib/cups/backend/cups-pdf");
const QString kPpd = QStringLiteral("/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd");
const QString kStampTitle = QStringLiteral("ДОКУМЕНТ ПОДПИСАН ЭЛЕКТРОННОЙ ПОДПИСЬЮ");

struct Run {
    int exitCode = -1;
    QString out;
};

Run run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    Run result;
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAll());
    return result;
}

QString pageText(const QString& pdf, int page) {
    return run(QStringLiteral("pdftotext"),
               {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"), QString::number(page), pdf,
                QStringLiteral("-")})
        .out;
}

// One page drawn in grey at 40 dots per inch.
QImage pageImage(const QString& pdf, int page) {
    const QString out = pdf + QStringLiteral("-page") + QString::number(page);
    run(QStringLiteral("pdftoppm"),
        {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"), QString::number(page),
         QStringLiteral("-r"), QStringLiteral("40"), QStringLiteral("-gray"), QStringLiteral("-png"),
         QStringLiteral("-singlefile"), pdf, out});
    return QImage(out + QStringLiteral(".png")).convertToFormat(QImage::Format_Grayscale8);
}

// How far two pages differ: the mean difference of grey, 0 to 1, over the
// pages drawn at half that size again, which evens out how the two renderers
// smooth the edges of glyphs.
double difference(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.isNull()) return 1;
    const QSize half = a.size() / 2;
    const QImage x = a.scaled(half, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage y = b.scaled(half, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    qint64 sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const uchar* p = x.constScanLine(row);
        const uchar* q = y.constScanLine(row);
        for (int col = 0; col < x.width(); ++col) sum += qAbs(int(p[col]) - int(q[col]));
    }
    return double(sum) / (255.0 * x.width() * x.height());
}

// Where cups-pdf puts the jobs of users without an account.
QString anonymousFolder() {
    QFile conf(QStringLiteral("/etc/cups/cups-pdf.conf"));
    if (conf.open(QIODevice::ReadOnly)) {
        const QRegularExpression line(QStringLiteral("^\\s*AnonDirName\\s+(\\S+)"),
                                      QRegularExpression::MultilineOption);
        const QRegularExpressionMatch m = line.match(QString::fromUtf8(conf.readAll()));
        if (m.hasMatch()) return m.captured(1);
    }
    return QStringLiteral("/var/spool/cups-pdf/ANONYMOUS");
}

}  // namespace

class CupsPrintTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString socket_;

    QString path(const QString& name) const { return dir_.filePath(name); }

    QString lpstat(const QStringList& arguments) const {
        return run(QStringLiteral("lpstat"), QStringList{QStringLiteral("-h"), socket_} + arguments).out;
    }

private Q_SLOTS:
    void initTestCase() {
        if (::geteuid() != 0)
            QSKIP(
                "the cups-pdf backend runs only as root (\"CUPS-PDF cannot be called without root "
                "privileges!\")");
        for (const QString& file : {kCupsd, kBackend, kPpd})
            if (!QFileInfo::exists(file)) QSKIP(qPrintable(file + QStringLiteral(" is not installed")));
        QVERIFY(dir_.isValid());
        const Run started =
            run(QString::fromStdString(
                    nuvex::orvo::testing::sourcePath("testing/cups/cups-pdf-queue.sh").string()),
                {QStringLiteral("start"), dir_.path()});
        QVERIFY2(started.exitCode == 0, qPrintable(started.out));
        socket_ = path(QStringLiteral("cups.sock"));
        // Qt's CUPS plug-in loads with the first printer, after this.
        qputenv("CUPS_SERVER", socket_.toLocal8Bit());
        qputenv("CUPS_USER", QByteArray("orvo-print-test-") + QByteArray::number(::getpid()));
    }

    void cleanupTestCase() {
        if (!socket_.isEmpty())
            run(QString::fromStdString(
                    nuvex::orvo::testing::sourcePath("testing/cups/cups-pdf-queue.sh").string()),
                {QStringLiteral("stop"), dir_.path()});
    }

    void printButtonReachesTheQueue() {
        HtmlReport report;
        QString html;
        for (int i = 1; i <= 70; ++i) html += QStringLiteral("<p>Абзац %1 печатной формы.</p>").arg(i);
        report.setHtml(html);
        report.setPageNoVisible(true);
        report.setCertsInfo(QJsonArray{QJsonObject{{"serial", "01AB"},
                                                   {"subjectCompany", "ООО Ромашка"},
                                                   {"dateFrom", "01.01.2026"},
                                                   {"dateTo", "31.12.2026"}},
                                       QJsonObject{{"serial", "02CD"},
                                                   {"subjectCompany", "АО Лютик"},
                                                   {"dateFrom", "01.01.2026"},
                                                   {"dateTo", "31.12.2026"}}});
        auto* window = new PrintPreviewWnd();
        QPointer<PrintPreviewWnd> guard(window);
        window->setReport(report.buildReport());
        QVERIFY(window->isVisible());

        // The system's print dialog offers the queue as the default; OK.
        QString chosen;
        QTimer accept;
        connect(&accept, &QTimer::timeout, [&accept, &chosen] {
            if (auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget())) {
                chosen = dialog->printer()->printerName();
                dialog->accept();
                accept.stop();
            }
        });
        accept.start(20);
        window->findChild<QToolButton*>(QStringLiteral("printTbBtn"))->click();
        QCOMPARE(chosen, kQueue);

        // The queue's one job; its number names the file cups-pdf writes.
        const QRegularExpression job(QStringLiteral("^%1-(\\d+)\\s").arg(kQueue),
                                     QRegularExpression::MultilineOption);
        QString completed;
        QTRY_VERIFY_WITH_TIMEOUT(
            job.match(completed =
                          lpstat({QStringLiteral("-W"), QStringLiteral("completed"), QStringLiteral("-o")}))
                .hasMatch(),
            45000);
        QVERIFY(lpstat({QStringLiteral("-o")}).trimmed().isEmpty());
        const QString number = job.match(completed).captured(1);
        QDir anonymous(anonymousFolder());
        const QStringList made =
            anonymous.entryList({QStringLiteral("*job_%1.pdf").arg(number)}, QDir::Files);
        QVERIFY2(made.size() == 1, qPrintable(anonymous.path() + QStringLiteral(": job ") + number));
        const QString pdf = anonymous.filePath(made.first());
        // This run's file: written after the queue started.
        QVERIFY(QFileInfo(pdf).lastModified() >= QFileInfo(socket_).lastModified().addSecs(-1));
        const QString copy = path(QStringLiteral("printed.pdf"));
        QVERIFY(QFile::copy(pdf, copy));
        QFile::remove(pdf);

        const Run info = run(QStringLiteral("pdfinfo"), {copy});
        QVERIFY2(info.out.contains(QRegularExpression(QStringLiteral("Pages:\\s+3\\b"))),
                 qPrintable(info.out));
        QVERIFY2(info.out.contains(QRegularExpression(QStringLiteral("Page size:\\s+595(\\.\\d+)? x 842"))),
                 qPrintable(info.out));
        // cups-pdf makes its PDF from PostScript, which keeps no map from
        // the embedded fonts' glyphs back to text, so pdftotext cannot read
        // the printed file. Its pages are compared with those of the PDF
        // the report writes itself, which pdftotext reads: each printed page
        // looks like its own page and unlike the others.
        const QString direct = path(QStringLiteral("direct.pdf"));
        report.buildReport()->runReportToPDF(direct);
        for (int page = 1; page <= 3; ++page) {
            const QString text = pageText(direct, page);
            QVERIFY2(text.contains(QStringLiteral("Стр. %1").arg(page)), qPrintable(text));
            QCOMPARE(text.count(kStampTitle), page == 3 ? 2 : 0);
        }
        for (int page = 1; page <= 3; ++page) {
            const QImage printed = pageImage(copy, page);
            QVERIFY(!printed.isNull());
            QList<double> differences;
            for (int other = 1; other <= 3; ++other)
                differences << difference(printed, pageImage(direct, other));
            const double own = differences[page - 1];
            const QString shown = QStringLiteral("page %1 against 1 to 3: %2, %3, %4")
                                      .arg(page)
                                      .arg(differences[0])
                                      .arg(differences[1])
                                      .arg(differences[2]);
            QVERIFY2(own < 0.025, qPrintable(shown));
            for (int other = 1; other <= 3; ++other)
                if (other != page) QVERIFY2(differences[other - 1] > 2 * own, qPrintable(shown));
        }
        window->close();
        QTRY_VERIFY(guard.isNull());
    }
};

int main(int argc, char** argv) {
    // The person's folders stay inside the run.
    QTemporaryDir home;
    nuvex::orvo::testing::keepPersonFoldersIn(home.path());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Tarvik"));
    QCoreApplication::setApplicationName(QStringLiteral("report_cups_tests"));
    CupsPrintTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "cups_print_test.moc"
