// The single-line validator drops pasted line breaks before it judges.
#include "line_regexp_validator.h"

#include <QtTest>

using nuvex::orvo::client::viewkit::LineRegExpValidator;

class LineRegExpValidatorTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The column names and types must match the QFETCH lines in validate, or the fetch fails at
    // run time.
    void validate_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("fixed");
        QTest::addColumn<int>("state");
        QTest::newRow("pasted digits") << "\\d+"
                                       << "12\n34"
                                       << "1234" << int(QValidator::Acceptable);
        // Three of the five characters go, the trailing carriage return among them.
        QTest::newRow("crlf") << "\\d+"
                              << "1\r\n2\r"
                              << "12" << int(QValidator::Acceptable);
        QTest::newRow("letters stay refused") << "\\d+"
                                              << "1\na"
                                              << "1a" << int(QValidator::Invalid);
        // Two of four digits are present, so further typing could still complete the match.
        QTest::newRow("prefix of the expression") << "\\d{4}"
                                                  << "12\n"
                                                  << "12" << int(QValidator::Intermediate);
        QTest::newRow("empty") << "\\d+"
                               << ""
                               << "" << int(QValidator::Intermediate);
        // Stripping leaves empty text, which \d* accepts, while \d+ in the row above still waits
        // for a digit.
        QTest::newRow("only breaks") << "\\d*"
                                     << "\n\r\n"
                                     << "" << int(QValidator::Acceptable);
    }

    // Qt Test runs this once for each row of validate_data, pairing them by the _data suffix.
    void validate() {
        QFETCH(QString, pattern);
        QFETCH(QString, input);
        QFETCH(QString, fixed);
        QFETCH(int, state);
        LineRegExpValidator validator;
        validator.setRegExp(QRegExp(pattern));
        // The cursor starts behind the unstripped text: in the "crlf" row it is 5 and must come
        // back as at most 2.
        int pos = input.size();
        QCOMPARE(int(validator.validate(input, pos)), state);
        QCOMPARE(input, fixed);
        QVERIFY(pos <= input.size());
    }

    // Called directly, with no expression set: the tab and the space stay, and seven characters
    // become six.
    void fixupKeepsOtherWhiteSpace() {
        LineRegExpValidator validator;
        QString text = QStringLiteral("a\tb c\nd");
        validator.fixup(text);
        QCOMPARE(text, QStringLiteral("a\tb cd"));
    }
};

// Validators need no window system, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(LineRegExpValidatorTest)
#include "line_regexp_validator_test.moc"
