// The plug-in of "Tarvik.Nuvex.Orvo.Report": the four report types and, per
// engine, the context property "AsyncReport".
#include "report/async_report.h"
#include "report/reports.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>

namespace nuvex::orvo::client {

class ReportPlugin : public QQmlExtensionPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "Tarvik.Nuvex.Orvo.Report/1.0")

public:
    void registerTypes(const char* uri) override {
        qmlRegisterType<JsonReport>(uri, 1, 0, "JsonReport");
        qmlRegisterType<HtmlReport>(uri, 1, 0, "HtmlReport");
        qmlRegisterType<CustomHtmlReport>(uri, 1, 0, "CustomHtmlReport");
        qmlRegisterType<CustomReport>(uri, 1, 0, "CustomReport");
    }

    void initializeEngine(QQmlEngine* engine, const char* /*uri*/) override {
        engine->rootContext()->setContextProperty(QStringLiteral("AsyncReport"), new AsyncReport(engine));
    }
};

}  // namespace nuvex::orvo::client

#include "report_plugin.moc"
