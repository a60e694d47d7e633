// Report definitions as the report kit reads them: the XML, then every
// item's condition and template text over a few parameters and, in a detail
// band over a model, one row of cells.
#include "definition.h"
#include "reached.h"

#include "reportkit/report.h"
#include "utils/exception.h"

#include <QByteArray>
#include <QGuiApplication>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// What the reader accepts, the painter can use: finite lengths of a sane
// size and alignment flags that came from no out-of-range conversion.
void requireUsable(const nuvex::orvo::reportkit::Definition& definition) {
    auto sane = [](double v) { return std::isfinite(v) && std::fabs(v) <= 1e6; };
    bool ok = sane(definition.pageWidth) && sane(definition.pageHeight) && sane(definition.marginTop) &&
              sane(definition.marginBottom) && sane(definition.marginLeft) && sane(definition.marginRight);
    for (const auto* section : {&definition.header, &definition.detail, &definition.footer}) {
        ok = ok && sane(section->height);
        for (const auto& item : section->items) {
            const QRectF& r = item.rect;
            ok = ok && sane(r.x()) && sane(r.y()) && sane(r.width()) && sane(r.height()) &&
                 sane(item.lineWidth) && sane(item.font.pointSizeF()) && item.alignment >= 0;
        }
    }
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nuvex::orvo;
    // Fonts want the GUI application; the offscreen platform needs no display.
    static QGuiApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "fuzz_report_definition";
        static char* argv[] = {name, nullptr};
        return new QGuiApplication(argc, argv);
    }();
    (void)app;
    const QVariantMap parameters{{"checkCert", "true"},
                                 {"cert0/exist", "true"},
                                 {"cert0/serial", "<b>&amp;"},
                                 {"pageNoVisible", true},
                                 {"count", 3}};
    // The row a detail band over a model reads, whatever model it names.
    const QVariantList row{QStringLiteral("Иванов"), 42, QStringLiteral("<i>&lt;")};
    try {
        const auto definition =
            reportkit::readDefinition(QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size)),
                                      QStringLiteral("fuzz.ncr"));
        fuzz::reached();
        requireUsable(definition);
        const reportkit::Scope scope{&parameters, 1, 3};
        reportkit::Scope detail = scope;
        if (!definition.detailModel.isEmpty()) {
            detail.row = &row;
            detail.model = definition.detailModel;
        }
        for (const auto* section : {&definition.header, &definition.detail, &definition.footer}) {
            const reportkit::Scope& s = section == &definition.detail ? detail : scope;
            for (const auto& item : section->items) {
                try {
                    reportkit::evaluate(item.printWhen, s);
                } catch (const Exception&) {
                }
                try {
                    reportkit::substitute(item.content, s, item.kind == reportkit::Item::RichText);
                } catch (const Exception&) {
                }
            }
        }
    } catch (const Exception&) {
    }
    return 0;
}
