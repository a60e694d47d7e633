// One HTML report to PDF through HtmlReport, page numbers and two stamps on,
// timed from the command line beside wkhtmltopdf (bench/report_pdf.sh):
//   bench_report_pdf text|table out.pdf [--html]
// (--html writes the same body as an HTML page for the peer instead).
// "text" is about 100 A4 pages of paragraphs, "table" a 4,000-row table.
#include "report/reports.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QUrl>
#include <cstdio>

QString sampleHtml(bool table) {
    QString html;
    if (table) {
        html += QStringLiteral(
            "<table border='1' cellspacing='0' cellpadding='3'><tr><th>№</th><th>Фамилия</th>"
            "<th>Имя</th><th>Группа</th><th>Статус</th></tr>");
        for (int i = 1; i <= 4000; ++i)
            html +=
                QStringLiteral(
                    "<tr><td>%1</td><td>Иванов-%1</td><td>Пётр</td><td>Отдел %2</td><td>Активна</td></tr>")
                    .arg(i)
                    .arg(i % 17);
        html += QStringLiteral("</table>");
    } else {
        for (int i = 1; i <= 2400; ++i)
            html += QStringLiteral(
                        "<p>Абзац %1. Организация подписывает документы электронной подписью и "
                        "обменивается ими с государственными системами.</p>")
                        .arg(i);
    }
    return html;
}

int main(int argc, char** argv) {
    if (argc != 3 && !(argc == 4 && QByteArray(argv[3]) == "--html")) {
        std::fprintf(stderr, "usage: %s text|table out.pdf [--html]\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bool table = QByteArray(argv[1]) == "table";
    const QString html = sampleHtml(table);
    if (argc == 4) {
        // The same body as a page of its own, for the peer.
        QFile out(QString::fromLocal8Bit(argv[2]));
        if (!out.open(QIODevice::WriteOnly)) return 1;
        // Debian's wkhtmltopdf runs on an unpatched Qt: it always shrinks the
        // page to fit and ignores the footer and zoom switches. At 14 pt its
        // text fills as many A4 pages as 10 pt does here (121 and 120).
        out.write(
            "<html><head><meta charset='utf-8'><style>body{font-family:'Liberation "
            "Sans';font-size:14pt}</style></head><body>");
        out.write(html.toUtf8());
        // The two stamps that the report draws on its last page, with the same texts.
        const QString stamp = QStringLiteral(
            "<td style='border:1px solid #1f3864;padding:4px;width:50%'><b>ДОКУМЕНТ ПОДПИСАН ЭЛЕКТРОННОЙ "
            "ПОДПИСЬЮ</b><br>Сертификат 01AB<br>Владелец ООО Ромашка<br>Действителен с 01.01.2026 по "
            "31.12.2026</td>");
        out.write(QStringLiteral("<table style='width:100%;page-break-inside:avoid'><tr>%1%1</tr></table>")
                      .arg(stamp)
                      .toUtf8());
        out.write("</body></html>");
        return 0;
    }
    QElapsedTimer timer;
    timer.start();
    nuvex::orvo::client::HtmlReport report;
    report.setHtml(html);
    report.setPageNoVisible(true);
    const QJsonObject cert{{"serial", "01AB"},
                           {"subjectCompany", "ООО Ромашка"},
                           {"dateFrom", "01.01.2026"},
                           {"dateTo", "31.12.2026"}};
    report.setCertsInfo(QJsonArray{cert, cert});
    report.saveToPdf(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[2])));
    std::fprintf(stderr, "%s: %lld ms\n", argv[1], static_cast<long long>(timer.elapsed()));
    return QFile::exists(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
}
