/*
 * Turns a report definition's XML into a Definition, and later evaluates the conditions and fills
 * the placeholders of its items against a Scope. Both readDefinition overloads go through
 * readFrom, which walks the root's children in document order and hands the bands to readSection
 * and readItem; data sources and the report font must therefore come before the sections that use
 * them. Conditions and placeholders are kept as plain text while reading, so bad syntax in them
 * shows only in evaluate and substitute. Errors leave as exceptions through fail: a caller gets a
 * complete Definition or none.
 */
#include "definition.h"

#include "reportkit/report.h"
#include "utils/exception.h"

#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <cmath>

namespace nuvex::orvo::reportkit {

namespace {

// Being [[noreturn]], it can end a function such as operand that has no value to return there.
[[noreturn]] void fail(Error code, const QString& detail) {
    ORVO_THROW(Exception(code) << SpecificErrorMessage(detail.toStdString()));
}

// The value of $D{`column`}: the current row's cell.
QVariant cell(const Scope& scope, const QString& column) {
    const QString name = QStringLiteral("$D{%1}").arg(column);
    if (!scope.row)
        fail(Error::InvalidDefinition, name + QStringLiteral(" outside a detail band over a model"));
    // Without this check toInt would turn a column such as "abc" into 0 and read the first cell.
    // Nine digits fit an int: 999999999 is below 2147483647.
    static const QRegularExpression digits(QStringLiteral("\\A\\d{1,9}\\z"));
    if (!digits.match(column).hasMatch())
        fail(Error::InvalidExpression, name + QStringLiteral(": the column is a number from 0"));
    const int index = column.toInt();
    if (index >= scope.row->size())
        fail(Error::NoSuchColumn,
             QStringLiteral("%1: model \"%2\" has %3 columns").arg(name, scope.model).arg(scope.row->size()));
    return scope.row->at(index);
}

// A token stream over one condition.
class Parser {
public:
    // Keeps references to the text and the scope, so both must outlive the parser; evaluate uses
    // it as a temporary within one statement.
    Parser(const QString& text, const Scope& scope) : s_(text), scope_(scope) {}

    // The expression must use up the whole text: in `1 == 1 2` the comparison ends before the last
    // 2, and that leftover fails.
    bool run() {
        const QVariant v = orExpr();
        skip();
        if (pos_ != s_.size()) fail(Error::InvalidExpression, s_);
        return truthy(v);
    }

private:
    void skip() {
        while (pos_ < s_.size() && s_[pos_].isSpace()) ++pos_;
    }
    // On a match moves past `op`; otherwise just the white space before it is consumed, so another
    // operator can be tried at the same place.
    bool take(QLatin1String op) {
        skip();
        if (s_.midRef(pos_, op.size()) == op) {
            pos_ += op.size();
            return true;
        }
        return false;
    }
    // The right side is parsed before `v` is looked at, because a short cut would leave its text
    // unread: `true || $D{x}` still fails on `$D{x}`.
    QVariant orExpr() {
        bool v = truthy(andExpr());
        while (take(QLatin1String("||"))) v = truthy(andExpr()) || v;
        return v;
    }
    // Binds tighter than ||, so `true || false && false` holds. As in orExpr, the right side is
    // parsed whatever the left side gave.
    QVariant andExpr() {
        QVariant first = comparison();
        if (!s_.midRef(pos_).trimmed().startsWith(QLatin1String("&&"))) return first;
        bool v = truthy(first);
        while (take(QLatin1String("&&"))) v = truthy(comparison()) && v;
        return v;
    }
    // Takes one == or != at most, and there are no parentheses: in `1 == 1 == true` the second ==
    // is left over and run fails.
    QVariant comparison() {
        const QVariant left = operand();
        if (take(QLatin1String("=="))) return equal(left, operand());
        if (take(QLatin1String("!="))) return !equal(left, operand());
        return left;
    }
    QVariant operand() {
        skip();
        if (pos_ >= s_.size()) fail(Error::InvalidExpression, s_);
        // \G ties the match to pos_; without it a match further along would be taken and the text
        // in between skipped.
        static const QRegularExpression variable(QStringLiteral("\\G\\$([PVD])\\{([^}]*)\\}"));
        static const QRegularExpression number(QStringLiteral("\\G-?\\d+(\\.\\d+)?"));
        static const QRegularExpression word(QStringLiteral("\\G(true|false)\\b"));
        QRegularExpressionMatch m = variable.match(s_, pos_);
        if (m.hasMatch()) {
            pos_ = m.capturedEnd();
            // An unknown parameter gives an invalid QVariant, which normal turns into empty text:
            // it does not hold as a condition, equals '' and differs from both true and false.
            if (m.captured(1) == QLatin1String("P")) return scope_.parameters->value(m.captured(2));
            if (m.captured(1) == QLatin1String("D")) return cell(scope_, m.captured(2));
            // Another name after $V fails below instead of counting as empty, unlike an unknown
            // parameter.
            if (m.captured(2) == QLatin1String("pagenum")) return scope_.pageNumber;
            if (m.captured(2) == QLatin1String("pagecount")) return scope_.pageCount;
            fail(Error::InvalidExpression, s_);
        }
        if ((m = number.match(s_, pos_)).hasMatch()) {
            pos_ = m.capturedEnd();
            return m.captured().toDouble();
        }
        if ((m = word.match(s_, pos_)).hasMatch()) {
            pos_ = m.capturedEnd();
            return m.captured() == QLatin1String("true");
        }
        const QChar quote = s_[pos_];
        if (quote == '\'' || quote == '"') {
            // The text runs to the next quote of the same kind, with no escapes; a text holding
            // one kind of quote has to stand in the other. For 'ab' at position 0, `end` is 3 and
            // two characters are taken from 1.
            const int end = s_.indexOf(quote, pos_ + 1);
            if (end < 0) fail(Error::InvalidExpression, s_);
            const QString text = s_.mid(pos_ + 1, end - pos_ - 1);
            pos_ = end + 1;
            return text;
        }
        fail(Error::InvalidExpression, s_);
    }

    // Booleans and the texts "true" / "false" compare alike; numbers by value.
    static QVariant normal(const QVariant& v) {
        if (v.userType() == QMetaType::QString) {
            const QString t = v.toString();
            if (t == QLatin1String("true") || t == QLatin1String("false")) return t == QLatin1String("true");
            bool ok = false;
            // Numeric text becomes a number, so a parameter holding "1.0" equals 1. "TRUE" passes
            // neither this nor the exact test above and stays text.
            const double d = t.toDouble(&ok);
            if (ok) return d;
            return t;
        }
        if (v.userType() == QMetaType::Bool) return v.toBool();
        bool ok = false;
        const double d = v.toDouble(&ok);
        if (ok && v.isValid()) return d;
        return v.toString();
    }
    // Both sides are first reduced to a boolean, a number or a text. Different kinds are unequal
    // without further conversion: `true == 1` is false, although each side alone holds as a
    // condition.
    static bool equal(const QVariant& a, const QVariant& b) {
        const QVariant x = normal(a), y = normal(b);
        if (x.userType() != y.userType()) return false;
        if (x.userType() == QMetaType::Double) return x.toDouble() == y.toDouble();
        return x == y;
    }
    // The texts "0" and "false" do not hold, since normal makes them a number and a boolean. What
    // stays text holds unless it is empty, so "no" holds.
    static bool truthy(const QVariant& v) {
        const QVariant n = normal(v);
        if (n.userType() == QMetaType::Bool) return n.toBool();
        if (n.userType() == QMetaType::Double) return n.toDouble() != 0;
        return !n.toString().isEmpty();
    }

    const QString& s_;
    const Scope& scope_;
    int pos_ = 0;
};

// Lengths are millimetres. Nothing printable comes near this, and the
// painter's integer geometry would overflow past it.
constexpr double kMaxLength = 100000;
// Qt::Alignment's flags fit in these bits.
constexpr double kMaxAlignment = 0xFFFF;

// Both ends belong to the range. `whole` refuses fractions too, which the alignment needs because
// it is cast to integer flags.
struct Range {
    double min;
    double max;
    bool whole = false;
};
constexpr Range kLength{0, kMaxLength};
// Positions may be negative, unlike sizes: an item can start left of the page margin or above its
// section.
constexpr Range kOffset{-kMaxLength, kMaxLength};

// The attribute `name` as a number within `range`; `fallback` when absent.
// Anything else (not a number, infinite, NaN, out of range, a fraction
// where a whole number is due) fails with InvalidDefinition.
double number(const QXmlStreamAttributes& a, const char* name, double fallback, Range range) {
    const QStringRef v = a.value(QLatin1String(name));
    // An attribute that is present but empty counts as absent here.
    if (v.isEmpty()) return fallback;
    bool ok = false;
    const double d = v.toDouble(&ok);
    // Written so that NaN fails too.
    if (!ok || !(d >= range.min && d <= range.max) || (range.whole && d != std::trunc(d)))
        fail(Error::InvalidDefinition,
             QStringLiteral("%1=\"%2\": not a %3 from %4 to %5")
                 .arg(QLatin1String(name), v.toString(),
                      range.whole ? QStringLiteral("whole number") : QStringLiteral("number"))
                 .arg(range.min)
                 .arg(range.max));
    return d;
}

// Starts from the fallback, so an element can change the family alone or the size alone. The lower
// bound keeps the size above 0, as QFont requires.
QFont fontOf(const QXmlStreamAttributes& a, const QFont& fallback) {
    QFont font = fallback;
    if (a.hasAttribute(QLatin1String("fontName")))
        font.setFamily(a.value(QLatin1String("fontName")).toString());
    if (a.hasAttribute(QLatin1String("fontSize"))) font.setPointSizeF(number(a, "fontSize", 10, {0.1, 1000}));
    return font;
}

// Expects the reader on the item's start tag and leaves it on the end tag, from where
// readSection's loop goes on. Name and attributes are used first, because readElementText moves
// the reader.
Item readItem(QXmlStreamReader& xml, const QFont& reportFont) {
    const QStringRef name = xml.name();
    const QXmlStreamAttributes a = xml.attributes();
    Item item;
    if (name == QLatin1String("text")) {
        item.kind = Item::Text;
    } else if (name == QLatin1String("richtext")) {
        item.kind = Item::RichText;
    } else if (name == QLatin1String("field")) {
        item.kind = Item::Field;
    } else if (name == QLatin1String("rectangle")) {
        item.kind = Item::Rectangle;
    } else {
        fail(Error::UnsupportedFeature, name.toString());
    }
    item.rect = QRectF(number(a, "x", 0, kOffset), number(a, "y", 0, kOffset), number(a, "width", 0, kLength),
                       number(a, "height", 0, kLength));
    item.font = fontOf(a, reportFont);
    if (a.hasAttribute(QLatin1String("color")))
        item.color = QColor(a.value(QLatin1String("color")).toString());
    item.alignment =
        static_cast<int>(number(a, "align", Qt::AlignLeft | Qt::AlignTop, {0, kMaxAlignment, true}));
    item.printWhen = a.value(QLatin1String("printWhen")).toString();
    item.isTemplate = a.value(QLatin1String("template")) == QLatin1String("true");
    item.internal = a.value(QLatin1String("resource")) == QLatin1String("internal");
    item.fieldSource = a.value(QLatin1String("source")).toString();
    item.lineWidth = number(a, "lineWidth", 0.1, kLength);
    if (a.hasAttribute(QLatin1String("lineColor")))
        item.lineColor = QColor(a.value(QLatin1String("lineColor")).toString());
    // When painting, a source other than "pagenum" is taken for the page count, so a misspelt one
    // has to be refused here.
    if (item.kind == Item::Field && item.fieldSource != QLatin1String("pagenum") &&
        item.fieldSource != QLatin1String("pagecount"))
        fail(Error::UnsupportedFeature, QStringLiteral("field source \"%1\"").arg(item.fieldSource));
    const QString format = a.value(QLatin1String("format")).toString();
    // A child element makes the reader raise an error, not an exception; the element loops then
    // stop and readFrom's check after them reports it.
    item.content = xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
    // A field's own text is dropped. Painting puts the page number or count in place of %1: "Page
    // %1" with source "pagenum" prints "Page 3" on the third page.
    if (item.kind == Item::Field) item.content = format.isEmpty() ? QStringLiteral("%1") : format;
    return item;
}

Section readSection(QXmlStreamReader& xml, const QFont& font) {
    Section section;
    // Read before the loop moves the reader off the section's start tag.
    section.height = number(xml.attributes(), "height", 0, kLength);
    while (xml.readNextStartElement()) section.items.push_back(readItem(xml, font));
    return section;
}

}  // namespace

bool evaluate(const QString& condition, const Scope& scope) {
    // Blank text has to be settled here, since operand throws when it finds nothing to read.
    if (condition.trimmed().isEmpty()) return true;
    return Parser(condition, scope).run();
}

// Makes one pass over the original text, so a value that itself contains "$P{x}" is printed as it
// is. In "N $P{n}!" with n = 5, "N " and "5" are added, `last` becomes 7, and the "!" follows
// after the loop. An unknown parameter leaves nothing in its place.
QString substitute(const QString& text, const Scope& scope, bool escapeHtml) {
    static const QRegularExpression variable(QStringLiteral("\\$([PD])\\{([^}]*)\\}"));
    QString out;
    int last = 0;
    for (auto it = variable.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += text.midRef(last, m.capturedStart() - last);
        const QString value = (m.captured(1) == QLatin1String("P") ? scope.parameters->value(m.captured(2))
                                                                   : cell(scope, m.captured(2)))
                                  .toString();
        out += escapeHtml ? value.toHtmlEscaped() : value;
        last = m.capturedEnd();
    }
    out += text.midRef(last);
    return out;
}

namespace {

// A band printed once per model row holds only items of that row.
void checkModelBand(const Definition& def) {
    // Without a model the band's height does not matter: the text document fills the room down to
    // the footer.
    if (def.detailModel.isEmpty()) return;
    const QString band = QStringLiteral("the detail band over model \"%1\"").arg(def.detailModel);
    // The layout divides the room on a page by this height to get the rows per page.
    if (def.detail.height <= 0) fail(Error::InvalidDefinition, band + QStringLiteral(" needs a height"));
    // A layout over rows makes no document body, and painting passes over internal items, so such
    // an item would vanish without notice.
    for (const Item& item : def.detail.items)
        if (item.internal)
            fail(Error::InvalidDefinition,
                 band + QStringLiteral(" cannot print the text document (resource=\"internal\")"));
}

Definition readFrom(QXmlStreamReader& xml, const QString& path) {
    Definition def;
    QMap<QString, QString> models;  // data source id -> model name
    def.font = QFont(QStringLiteral("Arial"));
    def.font.setPointSizeF(10);
    // Up to the root element: a DOCTYPE could declare entities that the
    // reader would expand into the definition's texts.
    while (!xml.atEnd() && !xml.isStartElement()) {
        xml.readNext();
        if (xml.isDTD())
            fail(Error::InvalidDefinition,
                 path + QStringLiteral(": a DOCTYPE is not allowed in a report definition"));
    }
    if (!xml.isStartElement() || xml.name() != QLatin1String("report")) {
        if (xml.hasError())
            fail(Error::InvalidDefinition,
                 QStringLiteral("%1:%2: %3").arg(path).arg(xml.lineNumber()).arg(xml.errorString()));
        fail(Error::InvalidDefinition, path + QStringLiteral(": no <report> element"));
    }
    def.type = xml.attributes().value(QLatin1String("type")).toString();
    if (def.type != QLatin1String("textdoc"))
        fail(Error::UnsupportedFeature, QStringLiteral("report type \"%1\"").arg(def.type));
    // Each branch that goes on must use up its element, through skipCurrentElement or readSection;
    // otherwise the next call would step into its children.
    while (xml.readNextStartElement()) {
        const QStringRef name = xml.name();
        const QXmlStreamAttributes a = xml.attributes();
        if (name == QLatin1String("options")) {
            def.pageWidth = number(a, "pageWidth", def.pageWidth, kLength);
            def.pageHeight = number(a, "pageHeight", def.pageHeight, kLength);
            def.marginTop = number(a, "topMargin", def.marginTop, kLength);
            def.marginBottom = number(a, "bottomMargin", def.marginBottom, kLength);
            def.marginLeft = number(a, "leftMargin", def.marginLeft, kLength);
            def.marginRight = number(a, "rightMargin", def.marginRight, kLength);
            // Items copy this font while their section is read, so a section placed before the
            // options element keeps Arial at 10 points.
            def.font = fontOf(a, def.font);
            if (a.hasAttribute(QLatin1String("background")))
                def.background = QColor(a.value(QLatin1String("background")).toString());
            xml.skipCurrentElement();
        } else if (name == QLatin1String("datasource")) {
            const QString type = a.value(QLatin1String("type")).toString();
            const QString id = a.value(QLatin1String("id")).toString();
            const QString source = a.value(QLatin1String("source")).toString();
            if (type == QLatin1String("model")) {
                if (source.isEmpty())
                    fail(Error::InvalidDefinition,
                         QStringLiteral("data source \"%1\" names no model").arg(id));
                models.insert(id, source);
            } else if (type != QLatin1String("txt") || source != QLatin1String("static")) {
                fail(Error::UnsupportedFeature, QStringLiteral("data source of type \"%1\"").arg(type));
            }
            // Both types are listed, but `models` holds only those of type "model". For a static
            // source detailModel thus stays empty, and the band prints the text document instead
            // of rows.
            def.dataSources << id;
            xml.skipCurrentElement();
        } else if (name == QLatin1String("pageheader")) {
            def.header = readSection(xml, def.font);
        } else if (name == QLatin1String("detail")) {
            def.detailSource = a.value(QLatin1String("datasource")).toString();
            if (!def.dataSources.contains(def.detailSource))
                fail(Error::InvalidDefinition,
                     QStringLiteral("unknown data source \"%1\"").arg(def.detailSource));
            def.detailModel = models.value(def.detailSource);
            def.detail = readSection(xml, def.font);
            checkModelBand(def);
        } else if (name == QLatin1String("pagefooter")) {
            def.footer = readSection(xml, def.font);
        } else {
            fail(Error::UnsupportedFeature, name.toString());
        }
    }
    // readNextStartElement returns false at the root's end tag and on an error alike; this tells
    // the two apart.
    if (xml.hasError())
        fail(Error::InvalidDefinition,
             QStringLiteral("%1:%2: %3").arg(path).arg(xml.lineNumber()).arg(xml.errorString()));
    // The default page of 210 by 297 mm and its margins leave 170 by 267 mm; a header of 20 mm and
    // a footer of 10 mm bring the height down to 237 mm.
    if (def.pageWidth <= def.marginLeft + def.marginRight ||
        def.pageHeight <= def.marginTop + def.marginBottom + def.header.height + def.footer.height)
        fail(Error::InvalidDefinition, path + QStringLiteral(": no room for the body"));
    // Otherwise the next row would never fit on a new page either.
    const double body =
        def.pageHeight - def.marginTop - def.marginBottom - def.header.height - def.footer.height;
    // This waits until the whole file is read because the footer may follow the detail band. A row
    // exactly as high as the body passes and gives one row per page.
    if (!def.detailModel.isEmpty() && def.detail.height > body)
        fail(Error::InvalidDefinition,
             QStringLiteral("%1: a row of the detail band (%2 mm) is higher than the room between page "
                            "header and footer (%3 mm)")
                 .arg(path)
                 .arg(def.detail.height)
                 .arg(body));
    return def;
}

}  // namespace

Definition readDefinition(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) fail(Error::CannotOpenDefinition, path);
    // The reader pulls from the file as it parses, so `file` has to stay open until readFrom
    // returns.
    QXmlStreamReader xml(&file);
    return readFrom(xml, path);
}

Definition readDefinition(const QByteArray& bytes, const QString& name) {
    QXmlStreamReader xml(bytes);
    return readFrom(xml, name);
}

}  // namespace nuvex::orvo::reportkit
