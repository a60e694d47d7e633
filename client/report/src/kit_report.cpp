/*
 * Owns the text document and models that a report prints while the kit gets plain pointers to
 * them, and defines the messages of the "report" error category.
 */
#include "report/kit_report.h"

#include "report/report_error.h"

#include <QStandardItemModel>
#include <QTextDocument>

namespace nuvex::orvo::client {

namespace report {
namespace {
// Keyed by the numeric values of report::Error, so the two must change together.
const ErrorTable kMessages{
    {1, "Параметр ncrPath не задан или пустой"},
    {2, "Параметр content для HTML-отчета не задан или пустой"},
    {3, "Неверно заданы параметры модели данных"},
};
}  // namespace
ORVO_DEFINE_ERROR_CATEGORY(Error, "report", kMessages)
}  // namespace report

KitReport::KitReport() = default;

// The kit holds guarded pointers only, so the owned objects go first.
KitReport::~KitReport() = default;

QTextDocument* KitReport::makeTextDocument() {
    document_ = std::make_unique<QTextDocument>();
    setTextDocument(document_.get());
    return document_.get();
}

void KitReport::adoptTextDocument(QTextDocument* document) {
    document_.reset(document);
    setTextDocument(document);
}

QStandardItemModel* KitReport::makeItemModel() {
    // The vector holds pointers, so models returned earlier stay valid when it grows.
    models_.push_back(std::make_unique<QStandardItemModel>());
    return models_.back().get();
}

// Objects made after this call are not moved, so fill the report first.
void KitReport::moveToThread(QThread* thread) {
    if (document_) document_->moveToThread(thread);
    for (auto& model : models_) model->moveToThread(thread);
}

}  // namespace nuvex::orvo::client
