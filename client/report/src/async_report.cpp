/*
 * Turns one nested parameter map into a filled KitReport on a pool thread, then opens it in a
 * preview window or prints it to PDF. Both ways meet in makeReport, which settles the definition
 * file first and then adds parameters, certificates and models. A previewed report outlives the
 * pool job, so its Qt objects are moved to the engine's thread at the end; a PDF report is made,
 * printed and released within the job.
 */
#include "report/async_report.h"

#include "async/async_call.h"
#include "report/print_preview_wnd.h"
#include "report/report_error.h"
#include "utils/exception.h"

#include <QPointer>
#include <QStandardItemModel>
#include <QThread>

namespace nuvex::orvo::client {

namespace {

using report::Error;

const QString kPortraitTemplate = QStringLiteral(":/report/templates/html.ncr");
const QString kLandscapeTemplate = QStringLiteral(":/report/templates/html_landscape.ncr");

// Returns the definition path and fills in the HTML on the way. Without an "html" map, ncrPath
// comes back as given. With one, an orientation overrides ncrPath: "a.ncr" plus "landscape" gives
// the landscape template, while "a.ncr" without an orientation stays "a.ncr".
QString checkHtml(const QVariantMap& params, KitReport& report) {
    QString path = params.value(QStringLiteral("ncrPath")).toString();
    const QVariantMap settings = params.value(QStringLiteral("html")).toMap();
    if (settings.isEmpty()) return path;
    const QString content = settings.value(QStringLiteral("content")).toString();
    if (content.isEmpty()) ORVO_THROW(Exception(Error::NoHtmlContent));
    const QString orientation = settings.value(QStringLiteral("orientation")).toString();
    // The comparison is case-sensitive, and any other non-empty word selects portrait.
    if (!orientation.isEmpty())
        path = orientation == QLatin1String("landscape") ? kLandscapeTemplate : kPortraitTemplate;
    report.setHtml(content, settings.value(QStringLiteral("stylesheet")).toString());
    report.addParameter(QStringLiteral("pageNoVisible"),
                        settings.value(QStringLiteral("pageNoVisible")).toBool());
    return path;
}

void addCertParameters(const QVariantMap& params, KitReport& report) {
    const QVariantList certs = params.value(QStringLiteral("certsInfo")).toList();
    if (certs.isEmpty()) return;
    report.addParameter(QStringLiteral("checkCert"), QStringLiteral("true"));
    for (int i = 0; i < certs.size(); ++i) {
        const QVariantMap cert = certs.at(i).toMap();
        if (cert.isEmpty()) continue;
        // The number is the position in the list, not a count of filled entries: if entry 1 of
        // three is empty, the names begin with cert0/ and cert2/.
        const QString prefix = QStringLiteral("cert%1/").arg(i);
        report.addParameter(prefix + QLatin1String("exist"), QStringLiteral("true"));
        for (const char* member : {"serial", "subjectCompany", "subjectFio", "dateFrom", "dateTo"})
            report.addParameter(prefix + QLatin1String(member), cert.value(QLatin1String(member)).toString());
    }
}

void checkModels(const QVariantMap& params, KitReport& report) {
    const QVariantMap models = params.value(QStringLiteral("models")).toMap();
    for (auto it = models.cbegin(); it != models.cend(); ++it) {
        QStandardItemModel* model = report.makeItemModel();
        const QVariantList rows = it.value().toList();
        for (int r = 0; r < rows.size(); ++r) {
            const QVariantList cells = rows.at(r).toList();
            // A row that is not a list, such as a bare number, also arrives here as an empty list.
            // A model with no rows at all passes and is added empty.
            if (cells.isEmpty()) ORVO_THROW(Exception(Error::InvalidModelData));
            for (int c = 0; c < cells.size(); ++c) {
                auto* item = new QStandardItem();
                item->setData(cells.at(c), Qt::EditRole);
                // The model takes ownership of the item and grows to fit r and c, so rows may
                // differ in length.
                model->setItem(r, c, item);
            }
        }
        report.addItemModel(model, it.key());
    }
}

}  // namespace

AsyncReport::AsyncReport(QObject* parent) : QObject(parent) {}

KitReportPtr AsyncReport::makeReport(const QVariantMap& params, KitReportPtr report) {
    // A report passed in is filled in place, so the caller's handle still reaches whatever was
    // made before an exception.
    if (!report) report = std::make_shared<KitReport>();
    const QString path = checkHtml(params, *report);
    // Tested only after checkHtml, since an orientation can supply the path when ncrPath is
    // missing.
    if (path.isEmpty()) ORVO_THROW(Exception(Error::NoReportFile));
    report->setReportFile(path);
    const QVariantMap values = params.value(QStringLiteral("params")).toMap();
    for (auto it = values.cbegin(); it != values.cend(); ++it) report->addParameter(it.key(), it.value());
    addCertParameters(params, *report);
    checkModels(params, *report);
    return report;
}

void AsyncReport::showPreview(QVariantMap reportParams, QJSValue done) {
    auto report = std::make_shared<KitReport>();
    // Read before the job starts; the job captures this pointer instead of the AsyncReport itself.
    QThread* engineThread = thread();
    const bool saveVisible = reportParams.value(QStringLiteral("saveToPdfButtonVisible"), true).toBool();
    auto* worker =
        new async_details::Worker<KitReportPtr>([params = reportParams, report, engineThread]() mutable {
            try {
                makeReport(params, report);
            } catch (...) {
                // A QObject can be moved only from its current thread, so even a half-filled
                // report is moved here before the error leaves the pool thread.
                report->moveToThread(engineThread);
                throw;
            }
            // What the pool thread made belongs to the window's thread.
            report->moveToThread(engineThread);
            return report;
        });
    // The window shows a kit error itself, so done gets no arguments in that case either.
    worker->onResult = [done, saveVisible](KitReportPtr&& made) {
        auto* window = new PrintPreviewWnd(nullptr);
        window->setSavePdfVisible(saveVisible);
        window->setReport(std::move(made));
        async_details::callIfCallable(done, {});
    };
    worker->onError = [done](const std::exception_ptr& error) {
        if (!done.isCallable()) return;
        QVariantMap object = async_details::makeErrorObject(error);
        QVariantMap inner = object.value(QStringLiteral("error")).toMap();
        inner[QStringLiteral("message")] = QStringLiteral("Ошибка при открытии окна просмотра: %1")
                                               .arg(inner.value(QStringLiteral("message")).toString());
        // toMap() gave a copy, so the changed inner map has to be stored back.
        object[QStringLiteral("error")] = inner;
        QJSValue callback = done;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        QJSEngine* engine = callback.engine();
#pragma GCC diagnostic pop
        // The error object can be converted only by a live engine; without one the callback is not
        // called.
        if (engine) async_details::callIfCallable(callback, {engine->toScriptValue(object)});
    };
    async_details::AsyncCall<KitReportPtr> call(worker);
}

void AsyncReport::saveToPdf(QVariantMap reportParams, QString filePath, QJSValue done) {
    async_details::runAsync<void>(done, [params = reportParams, filePath] {
        KitReportPtr report = makeReport(params);
        QString path = filePath;
        // "a" becomes "a.pdf" and "a.pdf" stays; the test is case-sensitive.
        if (!path.endsWith(QLatin1String(".pdf"))) path += QLatin1String(".pdf");
        report->runReportToPDF(path);
    });
}

}  // namespace nuvex::orvo::client
