// The input validator of single-line fields: text pasted with line breaks
// loses them before it is checked against the expression.
#pragma once

#include <QRegExpValidator>

namespace nuvex::orvo::client::viewkit {

class LineRegExpValidator : public QRegExpValidator {
    Q_OBJECT

public:
    explicit LineRegExpValidator(QObject* parent = nullptr);

    // Removes every carriage return and line feed.
    void fixup(QString& input) const override;
    // Removes the line breaks, then judges the rest by the expression.
    State validate(QString& input, int& pos) const override;
};

}  // namespace nuvex::orvo::client::viewkit
