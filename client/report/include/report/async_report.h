// "AsyncReport": a report made from one parameter map on Qt's global thread
// pool, previewed or written as PDF; the outcome reaches a QML callback.
#pragma once

#include "report/kit_report.h"

#include <QJSValue>
#include <QObject>
#include <QVariantMap>

namespace nuvex::orvo::client {

class AsyncReport : public QObject {
    Q_OBJECT
public:
    explicit AsyncReport(QObject* parent = nullptr);

    Q_INVOKABLE void showPreview(QVariantMap reportParams, QJSValue done = QJSValue());
    Q_INVOKABLE void saveToPdf(QVariantMap reportParams, QString filePath, QJSValue done = QJSValue());

    // Builds and fills a report from the parameter map (a new one when
    // `report` is empty). Throws Exception of the "report" category.
    static KitReportPtr makeReport(const QVariantMap& params, KitReportPtr report = {});
};

}  // namespace nuvex::orvo::client
