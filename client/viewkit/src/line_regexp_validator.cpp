/*
 * Strips line breaks in the caller's own string before the base class matches it, so the text
 * changes even when the verdict is Invalid.
 */
#include "line_regexp_validator.h"

namespace nuvex::orvo::client::viewkit {

namespace {

const QRegExp& lineBreaks() {
    static const QRegExp rx(QStringLiteral("[\n\r]"), Qt::CaseSensitive);
    return rx;
}

}  // namespace

LineRegExpValidator::LineRegExpValidator(QObject* parent) : QRegExpValidator(parent) {}

void LineRegExpValidator::fixup(QString& input) const {
    input.remove(lineBreaks());
}

QValidator::State LineRegExpValidator::validate(QString& input, int& pos) const {
    fixup(input);
    // "12\n34" with pos 5 shrinks to four characters, so pos becomes 4.
    if (pos > input.size()) pos = input.size();
    return QRegExpValidator::validate(input, pos);
}

}  // namespace nuvex::orvo::client::viewkit
