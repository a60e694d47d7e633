/*
 * Turns properties set from QML into KitReport objects and sends them either to a preview window
 * or to a PDF file. The HTML and custom types share AbstractReport, whose showPreview and
 * saveToPdf call the buildReport of the concrete type. JsonReport stands apart, with its own
 * makeReport and a pair of signals around saving. A report is built anew for each call, so it
 * reflects the property values of that moment. An empty pointer means there is nothing to show or
 * save, and callers stop on it.
 */
#include "report/reports.h"

#include "report_log.h"

#include "report/print_preview_wnd.h"

#include <boost/exception/diagnostic_information.hpp>

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>

Q_LOGGING_CATEGORY(reportLog, "orvo.report")

namespace nuvex::orvo::client {

namespace {

const QString kPortrait = QStringLiteral(":/report/templates/html.ncr");
const QString kLandscape = QStringLiteral(":/report/templates/html_landscape.ncr");

// Tells whether the value really changed, so the setters emit their signals only then. Without
// that, QML bindings that write back the same value could keep triggering each other.
template <class T>
bool assign(T& field, const T& value) {
    if (field == value) return false;
    field = value;
    return true;
}

// Makes a report; a failure is logged and gives none.
template <class Fill>
KitReportPtr guarded(Fill fill) {
    try {
        auto report = std::make_shared<KitReport>();
        // The whole filling runs inside the try block, so an exception halfway drops the partly
        // filled report instead of passing it on.
        fill(*report);
        return report;
    } catch (const std::exception& e) {
        qCCritical(reportLog).noquote()
            << QStringLiteral("Произошла ошибка при добавлении HTML для PDF, причина: ") +
                   QString::fromStdString(boost::diagnostic_information(e, true));
    } catch (...) {
        qCCritical(reportLog).noquote()
            << QStringLiteral("Произошла неизвестная ошибка при добавлении HTML для PDF");
    }
    return {};
}

void showInWindow(KitReportPtr report, bool saveVisible) {
    // The window has no parent and nobody keeps the pointer: it deletes itself on close, or
    // through setReport when the report fails to run. The save button is set up first because
    // setReport shows the window.
    auto* window = new PrintPreviewWnd(nullptr);
    window->setSavePdfVisible(saveVisible);
    window->setReport(std::move(report));
}

}  // namespace

AbstractReport::AbstractReport(QObject* parent) : QObject(parent) {}

void AbstractReport::setSavingToPdf(bool value) {
    if (assign(savingToPdf_, value)) Q_EMIT savingToPdfChanged();
}

void AbstractReport::setSaveToPdfButtonVisible(bool value) {
    if (assign(saveToPdfButtonVisible_, value)) Q_EMIT saveToPdfButtonVisibleChanged();
}

// An empty pointer ends the call quietly, since guarded has already logged the reason.
void AbstractReport::showPreview() {
    KitReportPtr report = buildReport();
    if (!report) return;
    showInWindow(std::move(report), saveToPdfButtonVisible_);
}

// Checks the URL, builds the report, completes the path and creates the folder before the saving
// flag goes up, so an early return never leaves the flag set. The run itself happens on the
// calling thread and blocks it until the file is done.
void AbstractReport::saveToPdf(QUrl url) {
    // A URL that names no local file would land in the working folder.
    if (!url.isLocalFile() || url.toLocalFile().isEmpty()) {
        qCCritical(reportLog).noquote()
            << QStringLiteral("Не задан файл для сохранения PDF: '%1'").arg(url.toString());
        return;
    }
    KitReportPtr report = buildReport();
    if (!report) return;
    QString path = url.toLocalFile();
    // A path of /tmp/act becomes /tmp/act.pdf, while /tmp/act.pdf stays as it is.
    if (!path.endsWith(QLatin1String(".pdf"))) path += QLatin1String(".pdf");
    // Creates missing parent folders too, and succeeds when the folder already exists.
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return;
    setSavingToPdf(true);
    try {
        report->runReportToPDF(path);
    } catch (const std::exception& e) {
        qCCritical(reportLog).noquote()
            << QStringLiteral("Произошла ошибка при создании PDF в файл '%1', причина: %2")
                   .arg(path, QString::fromStdString(boost::diagnostic_information(e, true)));
    } catch (...) {
        qCCritical(reportLog).noquote()
            << QStringLiteral("Произошла неизвестная ошибка при создании PDF в файл '%1'").arg(path);
    }
    // Both handlers above swallow the exception, so the flag is lowered after a failed run as
    // well.
    setSavingToPdf(false);
}

HtmlReport::HtmlReport(QObject* parent) : AbstractReport(parent) {}

void HtmlReport::setHtml(const QString& value) {
    if (assign(html_, value)) Q_EMIT htmlChanged();
}
void HtmlReport::setStylesheet(const QString& value) {
    if (assign(stylesheet_, value)) Q_EMIT stylesheetChanged();
}
void HtmlReport::setCertsInfo(const QJsonArray& value) {
    if (assign(certsInfo_, value)) Q_EMIT certsInfoChanged();
}
void HtmlReport::setPageNoVisible(bool value) {
    if (assign(pageNoVisible_, value)) Q_EMIT pageNoVisibleChanged();
}
void HtmlReport::setPaperOrientation(PaperOrientation value) {
    if (assign(paperOrientation_, value)) Q_EMIT paperOrientationChanged();
}

// Fills one of two built-in templates with the HTML, the page number switch and the certificates.
// Certificate data goes in as flat parameters whose names carry the index, so these names are a
// contract with the templates.
KitReportPtr HtmlReport::buildReport() {
    return guarded([this](KitReport& report) {
        // Any orientation other than Landscape gets the portrait template.
        report.setReportFile(paperOrientation_ == Landscape ? kLandscape : kPortrait);
        report.setHtml(html_, stylesheet_);
        report.addParameter(QStringLiteral("pageNoVisible"), pageNoVisible_);
        // Without certificates the first two slots are explicitly marked as absent. The marks are
        // the texts "true" and "false", not booleans, unlike pageNoVisible.
        if (certsInfo_.isEmpty()) {
            report.addParameter(QStringLiteral("checkCert"), QStringLiteral("false"));
            report.addParameter(QStringLiteral("cert0/exist"), QStringLiteral("false"));
            report.addParameter(QStringLiteral("cert1/exist"), QStringLiteral("false"));
            return;
        }
        report.addParameter(QStringLiteral("checkCert"), QStringLiteral("true"));
        // The entry at index 0 yields cert0/exist, cert0/serial and so on, the next one
        // cert1/exist. An entry that is not an object reads as an empty one, and a missing or
        // non-text member, say subjectFio, becomes an empty string.
        for (int i = 0; i < certsInfo_.size(); ++i) {
            const QString prefix = QStringLiteral("cert%1/").arg(i);
            const QJsonObject cert = certsInfo_.at(i).toObject();
            report.addParameter(prefix + QLatin1String("exist"), QStringLiteral("true"));
            for (const char* member : {"serial", "subjectCompany", "subjectFio", "dateFrom", "dateTo"})
                report.addParameter(prefix + QLatin1String(member),
                                    cert.value(QLatin1String(member)).toString());
        }
    });
}

CustomHtmlReport::CustomHtmlReport(QObject* parent) : AbstractReport(parent) {}

void CustomHtmlReport::setNcrPath(const QUrl& value) {
    if (assign(ncrPath_, value)) Q_EMIT ncrPathChanged(ncrPath_);
}
void CustomHtmlReport::setHtml(const QString& value) {
    if (assign(html_, value)) Q_EMIT htmlChanged();
}
void CustomHtmlReport::setStylesheet(const QString& value) {
    if (assign(stylesheet_, value)) Q_EMIT stylesheetChanged();
}
void CustomHtmlReport::setParams(const QVariantMap& value) {
    if (assign(params_, value)) Q_EMIT paramsChanged(params_);
}

KitReportPtr CustomHtmlReport::buildReport() {
    return guarded([this](KitReport& report) {
        // The template must be given as a file URL; toLocalFile returns an empty string for other
        // schemes.
        report.setReportFile(ncrPath_.toLocalFile());
        report.setHtml(html_, stylesheet_);
        for (auto it = params_.cbegin(); it != params_.cend(); ++it)
            report.addParameter(it.key(), it.value());
    });
}

CustomReport::CustomReport(QObject* parent) : AbstractReport(parent) {}

void CustomReport::setData(const QVariantMap& value) {
    if (assign(data_, value)) Q_EMIT dataChanged(data_);
}
void CustomReport::setNcrPath(const QUrl& value) {
    if (assign(ncrPath_, value)) Q_EMIT ncrPathChanged(ncrPath_);
}

// Built directly rather than through guarded, so the result is never null. Each entry of data_
// becomes a parameter under its own key.
KitReportPtr CustomReport::buildReport() {
    auto report = std::make_shared<KitReport>();
    report->setReportFile(ncrPath_.toLocalFile());
    for (auto it = data_.cbegin(); it != data_.cend(); ++it) report->addParameter(it.key(), it.value());
    return report;
}

JsonReport::JsonReport(QObject* parent) : QObject(parent) {}

void JsonReport::setJson(const QString& value) {
    if (assign(json_, value)) Q_EMIT jsonChanged();
}
void JsonReport::setTemplatePath(const QUrl& value) {
    if (assign(templatePath_, value)) Q_EMIT templatePathChanged();
}

// Both the JSON and the template are required; if either is empty there is no report, and the two
// callers below do nothing. The JSON text is passed whole, as the parameter "internalData".
KitReportPtr JsonReport::makeReport() const {
    if (json_.isEmpty() || templatePath_.isEmpty()) return {};
    auto report = std::make_shared<KitReport>();
    report->addParameter(QStringLiteral("internalData"), json_);
    report->setReportFile(templatePath_.toLocalFile());
    return report;
}

void JsonReport::showPreview() {
    if (KitReportPtr report = makeReport()) showInWindow(std::move(report), true);
}

// Takes a plain path and uses it as given: unlike AbstractReport::saveToPdf, it adds no suffix and
// creates no folder. Without a report neither signal is sent.
void JsonReport::saveToPdf(QString path) {
    KitReportPtr report = makeReport();
    if (!report) return;
    Q_EMIT saveToPdfStarted();
    try {
        report->runReportToPDF(path);
    } catch (const std::exception& e) {
        qCCritical(reportLog).noquote()
            << QStringLiteral("Произошла ошибка при создании PDF в файл '%1', причина: %2")
                   .arg(path, QString::fromStdString(boost::diagnostic_information(e, true)));
    }
    // Also sent after a logged std::exception, so it marks the end of the attempt, not its
    // success.
    Q_EMIT saveToPdfFinished();
}

}  // namespace nuvex::orvo::client
