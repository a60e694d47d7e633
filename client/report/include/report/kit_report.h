// A kit report together with the text document and item models it prints,
// released with it. Reports are made without a parent and shared by handle:
// whoever keeps the handle (a preview window) keeps the report alive.
#pragma once

#include "reportkit/report.h"

#include <memory>
#include <vector>

class QStandardItemModel;
class QTextDocument;
class QThread;

namespace nuvex::orvo::client {

class KitReport : public reportkit::Report {
public:
    KitReport();
    ~KitReport();

    // A new document owned by the report and handed to the kit.
    QTextDocument* makeTextDocument();
    // Takes `document` (without parent) as the report's own.
    void adoptTextDocument(QTextDocument* document);
    // A new model owned by the report.
    QStandardItemModel* makeItemModel();
    // Moves the owned objects to `thread`; called on their current thread.
    void moveToThread(QThread* thread);

private:
    std::unique_ptr<QTextDocument> document_;
    std::vector<std::unique_ptr<QStandardItemModel>> models_;
};

using KitReportPtr = std::shared_ptr<KitReport>;

}  // namespace nuvex::orvo::client
