// Opens the preview of a three-page print form with page numbers and two
// signature stamps; its print button goes to the system's print dialog (a
// CUPS queue), its save button writes a PDF. scripts/report-demo.sh runs it.
#include "report/reports.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimer>
#include <QTranslator>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Tarvik"));
    QCoreApplication::setApplicationName(QStringLiteral("report-demo"));
    // The catalogue deskstart loads: the save and print dialogs in Russian.
    auto* translator = new QTranslator(&app);
    if (translator->load(QStringLiteral(":/translations/qtbase_ru.qm"))) app.installTranslator(translator);
    nuvex::orvo::client::HtmlReport report;
    QString html = QStringLiteral("<h3>Заявление</h3><h3>№ 17</h3>");
    for (int i = 1; i <= 66; ++i) html += QStringLiteral("<p>Абзац %1 печатной формы документа.</p>").arg(i);
    report.setHtml(html);
    report.setPageNoVisible(true);
    report.setCertsInfo(QJsonArray{QJsonObject{{"serial", "01AB23"},
                                               {"subjectCompany", "ООО Ромашка"},
                                               {"dateFrom", "01.01.2026"},
                                               {"dateTo", "31.12.2026"}},
                                   QJsonObject{{"serial", "04CD56"},
                                               {"subjectCompany", "АО Лютик"},
                                               {"dateFrom", "15.03.2026"},
                                               {"dateTo", "14.03.2027"}}});
    report.showPreview();
    // The window deletes itself when closed; the program ends with it.
    QObject::connect(&app, &QApplication::lastWindowClosed, &app, &QApplication::quit);
    if (argc > 1 && QByteArray(argv[1]) == "--quit-after-show")
        QTimer::singleShot(500, &app, &QApplication::quit);
    return app.exec();
}
