#include "reportkit/report.h"

#include "culling_paint_device.h"
#include "definition.h"

#include "utils/exception.h"

#include <QAbstractItemModel>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QPicture>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextOption>
#include <cmath>
#include <vector>

namespace nuvex::orvo::reportkit {

namespace {

const ErrorTable kMessages{
    {1, "Не удалось открыть файл описания отчета"},
    {2, "Неверное описание отчета"},
    {3, "Описание отчета использует неподдерживаемую возможность"},
    {4, "Неверное условие в описании отчета"},
    {5, "Не удалось записать PDF"},
    {6, "Не удалось напечатать отчет"},
    {7, "Отчету не передана модель данных, названная в его описании"},
    {8, "В модели данных отчета нет столбца, названного в его описании"},
};

// Logical units: 96 per inch.
constexpr double kDpi = 96.0;
double px(double mm) {
    return mm * kDpi / 25.4;
}
QRectF px(const QRectF& mm) {
    return QRectF(px(mm.x()), px(mm.y()), px(mm.width()), px(mm.height()));
}

QString describe(const std::exception& e) {
    QString text = QString::fromStdString(e.what());
    if (const auto* b = dynamic_cast<const boost::exception*>(&e)) {
        if (const std::string* detail = specificErrorMessage(*b))
            text += QStringLiteral(" (%1)").arg(QString::fromStdString(*detail));
    }
    return text;
}

using Models = QMap<QString, QPointer<QAbstractItemModel>>;

// The cells of a model's rows under Qt::EditRole, read once on the thread that
// runs the report, so that painting never reaches back into the model.
std::vector<QVariantList> cellsOf(const QAbstractItemModel& model) {
    std::vector<QVariantList> rows(static_cast<std::size_t>(std::max(0, model.rowCount())));
    const int columns = model.columnCount();
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        rows[r].reserve(columns);
        for (int c = 0; c < columns; ++c) rows[r] << model.index(r, c).data(Qt::EditRole);
    }
    return rows;
}

// The copy of the report's text document that the kit lays out over its
// pages. Resources (images) are looked up in the source document, as a
// clone of it would find them.
class BodyDocument : public QTextDocument {
public:
    explicit BodyDocument(const QTextDocument* source) : source_(source) {}

protected:
    QVariant loadResource(int type, const QUrl& name) override {
        const QVariant found = source_ ? source_->resource(type, name) : QVariant();
        return found.isValid() ? found : QTextDocument::loadResource(type, name);
    }

private:
    const QTextDocument* source_;
};

// What the definition's internal text item prints: the caller's document, or
// HTML read into the kit's own.
struct BodyText {
    const QTextDocument* document = nullptr;
    QString html;  // null unless the text is HTML
    QString styleSheet;
};

// A definition laid out over one document, or over the rows of the detail
// band's model: page count first, then pages.
class Layout {
public:
    Layout(Definition def, const BodyText& source, const QVariantMap& parameters, const Models& models)
        : def_(std::move(def)), parameters_(parameters) {
        if (def_.detailModel.isEmpty())
            layOutDocument(source);
        else
            layOutRows(models);
        // Conditions and texts are checked once before anything is painted.
        const Scope first{&parameters_, 1, pageCount_};
        for (const Section* s : {&def_.header, &def_.footer})
            for (const Item& item : s->items) check(item, first);
        for (const Item& item : def_.detail.items) {
            if (def_.detailModel.isEmpty()) check(item, first);
            for (std::size_t r = 0; r < rows_.size(); ++r) check(item, rowScope(first, r));
        }
    }

    int pageCount() const { return pageCount_; }
    QSizeF pageSize() const { return QSizeF(px(def_.pageWidth), px(def_.pageHeight)); }
    const Definition& definition() const { return def_; }

    void paintPage(QPainter& painter, int page) const {
        painter.save();
        painter.fillRect(QRectF(QPointF(0, 0), pageSize()), def_.background);
        const Scope scope{&parameters_, page + 1, pageCount_};
        paintSection(painter, def_.header, px(def_.marginTop), scope);
        if (body_) {
            painter.save();
            painter.setClipRect(bodyRect_);
            painter.translate(bodyRect_.left(), bodyRect_.top() - page * bodyRect_.height());
            body_->drawContents(&painter,
                                QRectF(0, page * bodyRect_.height(), bodyRect_.width(), bodyRect_.height()));
            painter.restore();
        }
        const std::size_t first = static_cast<std::size_t>(page) * rowsPerPage_;
        for (std::size_t r = first; r < std::min(rows_.size(), first + rowsPerPage_); ++r)
            paintSection(painter, def_.detail,
                         px(def_.marginTop + def_.header.height) + (r - first) * rowHeight_,
                         rowScope(scope, r));
        paintSection(painter, def_.footer, px(def_.pageHeight - def_.marginBottom - def_.footer.height),
                     scope);
        painter.restore();
    }

private:
    // The body is the source's content with the source's settings, as
    // QTextDocument::clone() makes it, or the HTML read into it, laid out at
    // the body's width and page height. Its layout is made while it is still
    // empty and the content comes after: Qt then lays the inserted content
    // out once. A layout made over content that is already there starts in
    // steps and, past the first step, begins again from the step's start,
    // which for a document holding one long table lays the whole table out
    // twice.
    //
    // HTML is read into the body after its default font became the text
    // item's: Qt's HTML reader resolves sizes in em against the
    // application's font, never the document's, so the body gets the formats
    // that a document of the caller's would have got and the kit copied
    // (ReportTest::htmlReadsAsADocumentDoes holds that).
    void layOutDocument(const BodyText& text) {
        const QTextDocument* source = text.document;
        body_ = std::make_unique<BodyDocument>(source);
        body_->setUndoRedoEnabled(false);
        const Item* item = internalItem();
        if (source) {
            body_->rootFrame()->setFrameFormat(source->rootFrame()->frameFormat());
            body_->setMetaInformation(QTextDocument::DocumentTitle,
                                      source->metaInformation(QTextDocument::DocumentTitle));
            body_->setMetaInformation(QTextDocument::DocumentUrl,
                                      source->metaInformation(QTextDocument::DocumentUrl));
            body_->setIndentWidth(source->indentWidth());
            body_->setDefaultTextOption(source->defaultTextOption());
            body_->setDefaultFont(source->defaultFont());
            body_->setDefaultStyleSheet(source->defaultStyleSheet());
        }
        if (!text.html.isNull()) body_->setDefaultStyleSheet(text.styleSheet);
        body_->setDocumentMargin(0);
        if (item) body_->setDefaultFont(item->font);
        const double top = px(def_.marginTop + def_.header.height + (item ? item->rect.y() : 0));
        const double bottom = px(def_.pageHeight - def_.marginBottom - def_.footer.height);
        // The text runs from its item's left edge to the right margin.
        bodyRect_ =
            QRectF(px(def_.marginLeft + (item ? item->rect.x() : 0)), top,
                   px(def_.pageWidth - def_.marginRight) - px(def_.marginLeft + (item ? item->rect.x() : 0)),
                   bottom - top);
        // HTML replaces all the document held, and Qt takes a change that
        // spans the whole document and removed nothing for a new document,
        // which it lays out in steps. So the body holds a space, laid out,
        // that the same edit removes.
        QTextCursor cursor(body_.get());
        if (!text.html.isNull()) cursor.insertText(QStringLiteral(" "));
        body_->setPageSize(bodyRect_.size());
        body_->documentLayout();
        if (!text.html.isNull()) {
            // setHtml's own edit is nested in this one, so that the blocks
            // keep their glyphs (below) before the layout runs.
            cursor.beginEditBlock();
            cursor.select(QTextCursor::Document);
            cursor.removeSelectedText();
            body_->setHtml(text.html);
            for (QTextBlock b = body_->begin(); b.isValid(); b = b.next()) b.layout()->setCacheEnabled(true);
            cursor.endEditBlock();
        } else if (source && !source->isEmpty()) {
            // One edit: the layout runs when it ends, after the fragment's
            // own copy of the content is gone.
            cursor.beginEditBlock();
            cursor.insertFragment(QTextDocumentFragment(source));
            // Each block keeps the glyphs its layout shaped: without that
            // every block is shaped again when it is painted.
            for (QTextBlock b = body_->begin(); b.isValid(); b = b.next()) b.layout()->setCacheEnabled(true);
            cursor.endEditBlock();
        } else if (source) {
            QTextCursor to(body_.get());
            to.setBlockFormat(source->begin().blockFormat());
            to.setBlockCharFormat(source->begin().charFormat());
        }
        pageCount_ = std::max(1, body_->pageCount());
    }

    // Rows of the band's height from the header down; a row that does not fit
    // starts the next page. The definition reader made sure one row fits.
    void layOutRows(const Models& models) {
        const QAbstractItemModel* model = models.value(def_.detailModel).data();
        if (!model)
            ORVO_THROW(Exception(Error::MissingModel)
                       << SpecificErrorMessage(QStringLiteral("model \"%1\" of data source \"%2\"")
                                                   .arg(def_.detailModel, def_.detailSource)
                                                   .toStdString()));
        rows_ = cellsOf(*model);
        const double room =
            def_.pageHeight - def_.marginTop - def_.marginBottom - def_.header.height - def_.footer.height;
        rowsPerPage_ = static_cast<std::size_t>(std::max(1.0, std::floor(room / def_.detail.height + 1e-9)));
        rowHeight_ = px(def_.detail.height);
        pageCount_ =
            static_cast<int>(std::max<std::size_t>(1, (rows_.size() + rowsPerPage_ - 1) / rowsPerPage_));
    }

    const Item* internalItem() const {
        for (const Item& item : def_.detail.items)
            if (item.internal) return &item;
        return nullptr;
    }

    Scope rowScope(Scope scope, std::size_t row) const {
        scope.row = &rows_[row];
        scope.model = def_.detailModel;
        return scope;
    }

    // Throws what painting the item would throw.
    void check(const Item& item, const Scope& scope) const {
        evaluate(item.printWhen, scope);
        if (item.kind == Item::Text || item.kind == Item::RichText) htmlOf(item, scope);
    }

    static QString htmlOf(const Item& item, const Scope& scope) {
        if (item.kind == Item::Field)
            return item.content
                .arg(item.fieldSource == QLatin1String("pagenum") ? scope.pageNumber : scope.pageCount)
                .toHtmlEscaped();
        if (item.kind == Item::RichText) return substitute(item.content, scope, true);
        return (item.isTemplate ? substitute(item.content, scope, false) : item.content).toHtmlEscaped();
    }

    void paintSection(QPainter& painter, const Section& section, double top, const Scope& scope) const {
        for (const Item& item : section.items) {
            if (item.internal || !evaluate(item.printWhen, scope)) continue;
            QRectF r = px(item.rect).translated(px(def_.marginLeft), top);
            if (item.kind == Item::Rectangle) {
                painter.save();
                painter.setBrush(Qt::NoBrush);
                painter.setPen(QPen(item.lineColor, px(item.lineWidth), Qt::SolidLine));
                painter.drawRect(r);
                painter.restore();
                continue;
            }
            QTextDocument text;
            text.setDocumentMargin(0);
            text.setDefaultFont(item.font);
            text.setDefaultStyleSheet(QStringLiteral("body { color: %1; }").arg(item.color.name()));
            text.setDefaultTextOption(QTextOption(Qt::Alignment(item.alignment) & Qt::AlignHorizontal_Mask));
            text.setTextWidth(r.width());
            text.setHtml(QStringLiteral("<body>%1</body>").arg(htmlOf(item, scope)));
            const double height = text.size().height();
            if (item.alignment & Qt::AlignVCenter) r.translate(0, (r.height() - height) / 2);
            if (item.alignment & Qt::AlignBottom) r.translate(0, r.height() - height);
            painter.save();
            painter.translate(r.topLeft());
            text.drawContents(&painter, QRectF(0, 0, r.width(), std::max(height, r.height())));
            painter.restore();
        }
    }

    Definition def_;
    QVariantMap parameters_;
    std::unique_ptr<QTextDocument> body_;  // the text document's copy, when the band prints it
    QRectF bodyRect_;
    std::vector<QVariantList> rows_;  // the model band's cells
    std::size_t rowsPerPage_ = 1;
    double rowHeight_ = 0;
    int pageCount_ = 1;
};

QPageLayout pageLayout(const Definition& def) {
    const bool landscape = def.pageWidth > def.pageHeight;
    const QSizeF portrait(std::min(def.pageWidth, def.pageHeight), std::max(def.pageWidth, def.pageHeight));
    return QPageLayout(QPageSize(portrait, QPageSize::Millimeter),
                       landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                       QPageLayout::Millimeter);
}

// Paints all pages onto an open device whose resolution is `dpi`, through a
// culling device: a page gets only what shows on it.
void paintAll(const Layout& layout, QPaintDevice& device, double dpi, const std::function<bool()>& newPage) {
    QPainter target;
    if (!target.begin(&device)) ORVO_THROW(Exception(Error::CannotWritePdf));
    CullingPaintDevice culling(target);
    QPainter painter;
    if (!painter.begin(&culling)) ORVO_THROW(Exception(Error::CannotWritePdf));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(dpi / kDpi, dpi / kDpi);
    for (int page = 0; page < layout.pageCount(); ++page) {
        if (page > 0 && !newPage()) ORVO_THROW(Exception(Error::CannotWritePdf));
        layout.paintPage(painter, page);
    }
    const bool painted = painter.end();
    if (!target.end() || !painted) ORVO_THROW(Exception(Error::CannotWritePdf));
}

}  // namespace

ORVO_DEFINE_ERROR_CATEGORY(Error, "reportkit", kMessages)

struct Report::Impl {
    QString file;
    QPointer<QTextDocument> document;
    QString html;
    QString styleSheet;
    QVariantMap parameters;
    Models models;
    PreviewOutput output;
    bool error = false;
    QString errorText;

    Layout layout() const {
        return Layout(readDefinition(file), BodyText{document.data(), html, styleSheet}, parameters, models);
    }
};

Report::Report() : d(std::make_unique<Impl>()) {}
Report::~Report() = default;

void Report::setReportFile(const QString& path) {
    d->file = path;
}
void Report::setTextDocument(QTextDocument* document) {
    d->document = document;
    d->html = QString();
    d->styleSheet = QString();
}
void Report::setHtml(const QString& html, const QString& styleSheet) {
    d->document = nullptr;
    d->html = html.isNull() ? QStringLiteral("") : html;
    d->styleSheet = styleSheet;
}
void Report::addParameter(const QString& name, const QVariant& value) {
    d->parameters.insert(name, value);
}
void Report::addItemModel(QAbstractItemModel* model, const QString& name) {
    d->models.insert(name, model);
}
QVariant Report::parameter(const QString& name) const {
    return d->parameters.value(name);
}
QVariantMap Report::parameters() const {
    return d->parameters;
}
QString Report::reportFile() const {
    return d->file;
}
QTextDocument* Report::textDocument() const {
    return d->document.data();
}
QString Report::html() const {
    return d->html;
}
QString Report::htmlStyleSheet() const {
    return d->styleSheet;
}
QAbstractItemModel* Report::itemModel(const QString& name) const {
    return d->models.value(name).data();
}
QStringList Report::itemModelNames() const {
    return d->models.keys();
}

bool Report::runReportToPreview() {
    d->error = false;
    d->errorText.clear();
    try {
        const Layout layout = d->layout();
        PreviewOutput out;
        out.pageSize = layout.pageSize();
        for (int page = 0; page < layout.pageCount(); ++page) {
            auto picture = std::make_shared<QPicture>();
            QPainter painter(picture.get());
            painter.setRenderHint(QPainter::Antialiasing);
            layout.paintPage(painter, page);
            painter.end();
            out.pages << picture;
        }
        d->output = std::move(out);
        return true;
    } catch (const std::exception& e) {
        d->error = true;
        d->errorText = describe(e);
        return false;
    }
}

bool Report::hasError() const {
    return d->error;
}
QString Report::lastErrorMsg() const {
    return d->errorText;
}
const PreviewOutput& Report::output() const {
    return d->output;
}

void Report::runReportToPDF(const QString& path) {
    try {
        const Layout layout = d->layout();
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            ORVO_THROW(Exception(Error::CannotWritePdf, file.errorString().toStdString()));
        {
            QPdfWriter writer(&file);
            writer.setCreator(QStringLiteral("Orvo"));
            writer.setPageLayout(pageLayout(layout.definition()));
            writer.setResolution(static_cast<int>(kDpi));
            paintAll(layout, writer, kDpi, [&writer] { return writer.newPage(); });
        }
        if (!file.commit()) ORVO_THROW(Exception(Error::CannotWritePdf, file.errorString().toStdString()));
    } catch (const std::exception& e) {
        // Nothing of a failed run stays at the path.
        QFile::remove(path);
        const auto* own = dynamic_cast<const Exception*>(&e);
        const std::string cause =
            own && own->code() == Error::CannotWritePdf ? std::string() : describe(e).toStdString();
        ORVO_THROW(Exception(Error::CannotWritePdf, cause) << SpecificErrorMessage(path.toStdString()));
    }
}

void Report::print(QPrinter& printer) {
    const Layout layout = d->layout();
    printer.setFullPage(true);
    printer.setPageLayout(pageLayout(layout.definition()));
    try {
        paintAll(layout, printer, printer.resolution(), [&printer] { return printer.newPage(); });
    } catch (const Exception&) {
        ORVO_THROW(Exception(Error::PrintFailed)
                   << SpecificErrorMessage(printer.printerName().toStdString()));
    }
}

bool Report::runReportToPrinter(int copies, bool showDialog, QWidget* parent, const QString& printerName) {
    d->error = false;
    d->errorText.clear();
    try {
        QPrinter printer(QPrinter::HighResolution);
        if (!printerName.isEmpty()) printer.setPrinterName(printerName);
        printer.setCopyCount(copies);
        if (showDialog) {
            QPrintDialog dialog(&printer, parent);
            if (dialog.exec() != QDialog::Accepted) return false;
        }
        print(printer);
        return true;
    } catch (const std::exception& e) {
        d->error = true;
        d->errorText = describe(e);
        return false;
    }
}

}  // namespace nuvex::orvo::reportkit
