// A small report kit: a report definition (README.md lists its format), a
// text document for the detail band, parameters and item models, run to
// preview pages, to a PDF file or to a printer.
//
//   reportkit::Report report;
//   report.setReportFile(":/report/templates/html.ncr");
//   report.setTextDocument(document);          // owned by the caller
//   report.addParameter("pageNoVisible", true);
//   report.runReportToPDF(path);                // throws reportkit Exception
//
// A report belongs to one thread at a time; it may be made on one thread and
// run on another.
#pragma once

#include "utils/error_category.h"

#include <QList>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

class QAbstractItemModel;
class QPainter;
class QPicture;
class QPrinter;
class QTextDocument;
class QWidget;

namespace nuvex::orvo::reportkit {

enum class Error {
    CannotOpenDefinition = 1,
    InvalidDefinition = 2,
    UnsupportedFeature = 3,
    InvalidExpression = 4,
    CannotWritePdf = 5,
    PrintFailed = 6,
    MissingModel = 7,
    NoSuchColumn = 8,
};
ORVO_DECLARE_ERROR_CATEGORY(Error)

// The pages of one preview run: one picture per page in the kit's logical
// units (96 per inch), each `pageSize` large.
struct PreviewOutput {
    QSizeF pageSize;
    QList<std::shared_ptr<QPicture>> pages;
};

class Report {
public:
    Report();
    ~Report();
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;

    // The definition is read when the report runs.
    void setReportFile(const QString& path);
    // The document printed by the definition's "internal" text item; not owned.
    // Replaces HTML given before.
    void setTextDocument(QTextDocument* document);
    // The same item's text as HTML, read with `styleSheet` as its default
    // style sheet straight into the document the kit lays out, each time the
    // report runs; replaces a text document given before. Costs less than a
    // text document, which the kit copies. Resources are looked up as a
    // QTextDocument without a parent looks them up.
    void setHtml(const QString& html, const QString& styleSheet = QString());
    void addParameter(const QString& name, const QVariant& value);
    // Not owned; a data source of type "model" names it. The report reads it
    // on the thread that runs the report, while it runs.
    void addItemModel(QAbstractItemModel* model, const QString& name);

    QVariant parameter(const QString& name) const;
    QVariantMap parameters() const;
    QString reportFile() const;
    QTextDocument* textDocument() const;
    // Null unless the text was given as HTML.
    QString html() const;
    QString htmlStyleSheet() const;
    QAbstractItemModel* itemModel(const QString& name) const;
    QStringList itemModelNames() const;

    // Renders the pages; false (and hasError) on failure.
    bool runReportToPreview();
    bool hasError() const;
    QString lastErrorMsg() const;
    // The pages of the last successful preview run.
    const PreviewOutput& output() const;

    // Writes the PDF before returning. On failure throws Exception of the
    // "reportkit" category with the path as detail and leaves no file there.
    void runReportToPDF(const QString& path);
    // Prints through the system's print dialog (when `showDialog`) or to the
    // named (empty: default) printer. False when cancelled or failed.
    bool runReportToPrinter(int copies, bool showDialog, QWidget* parent, const QString& printerName);
    // Prints to a printer set up by the caller; throws on failure.
    void print(QPrinter& printer);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace nuvex::orvo::reportkit

ORVO_ENABLE_ERROR_CODE(nuvex::orvo::reportkit::Error)
