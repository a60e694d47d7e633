// A report definition as read from its XML file, and the conditions over
// parameters, page variables and model cells that decide whether an item prints.
#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <vector>

namespace nuvex::orvo::reportkit {

// What `printWhen` and template texts may read.
struct Scope {
    const QVariantMap* parameters;
    int pageNumber;  // from 1
    int pageCount;
    // In a model band: the current row's cells by column, and the model's name.
    const QVariantList* row = nullptr;
    QString model = {};
};

// Evaluates a condition such as
//   $P{checkCert}==true && $P{cert0/exist}==true && $V{pagenum} == $V{pagecount}
// An empty condition holds. Throws Exception(InvalidExpression) on bad syntax,
// and for $D{N} as `substitute` does.
bool evaluate(const QString& condition, const Scope& scope);

// Replaces each $P{name} with the parameter's text and each $D{N} with the
// text of the row's cell in column N; `escapeHtml` escapes the values (not the
// text around them). A $D{} without a row throws InvalidDefinition, a column
// the row lacks NoSuchColumn.
QString substitute(const QString& text, const Scope& scope, bool escapeHtml);

struct Item {
    enum Kind { Text, RichText, Field, Rectangle } kind = Text;
    QRectF rect;  // millimetres, relative to the section
    QString content;
    bool isTemplate = false;
    bool internal = false;  // the report's text document
    QString fieldSource;    // "pagenum" or "pagecount"
    QFont font;
    QColor color = Qt::black;
    int alignment = 0;  // Qt::Alignment flags
    QString printWhen;
    double lineWidth = 0.1;
    QColor lineColor = Qt::black;
};

struct Section {
    double height = 0;
    std::vector<Item> items;
};

struct Definition {
    QString type = QStringLiteral("textdoc");
    double pageWidth = 210, pageHeight = 297;
    double marginTop = 15, marginBottom = 15, marginLeft = 20, marginRight = 20;
    QFont font;
    QColor background = Qt::white;
    QStringList dataSources;
    // The detail band's data source and, for one of type "model", the model
    // it prints once per row (empty: the band prints the text document).
    QString detailSource, detailModel;
    Section header, detail, footer;
};

// Reads a definition; throws Exception of the kit's category. A definition
// with a DOCTYPE is refused: the kit reads no DTD, so no entity declared in
// one is ever expanded and nothing outside the file is reached.
Definition readDefinition(const QString& path);
// The same over the bytes of a definition; `name` is what errors show.
Definition readDefinition(const QByteArray& bytes, const QString& name);

}  // namespace nuvex::orvo::reportkit
