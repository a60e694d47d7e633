// The conversions: Russian words against a table of known-correct texts and
// against python3-num2words, the remaining conversions against Qt, base64
// and date, and the failures as script errors.
#include "conversion/conversion.h"

#include "conversion/russian_words.h"
#include "testing/tree_paths.h"

#include <QFile>
#include <QJSEngine>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>
#include <QTimeZone>

using namespace nuvex::orvo::client::conversion;

// Runs as a Qt Test object: each private slot is one test, and a slot ending in "_data" fills the
// rows with which the slot of the same name is then run once per row. The free functions
// numberToWords and doubleToWords are called directly, while the Conversion object is called both
// from C++ and from scripts in a QJSEngine made for the test. The slots share no state, so they
// may run singly or in another order. Two of them start outside programs (python3 with num2words,
// base64, date) and fail on a machine without them.
class ConversionTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row of the table holds a number, a gender code and the expected text, separated by
    // tabs.
    void knownTexts() {
        QFile table(QString::fromStdString(
            nuvex::orvo::testing::sourcePath("client/conversion/tests/russian_words.tsv").string()));
        QVERIFY(table.open(QIODevice::ReadOnly));
        int rows = 0;
        while (!table.atEnd()) {
            // Trimming takes off the line end, which would otherwise be part of the third cell and
            // spoil the comparison.
            const QString line = QString::fromUtf8(table.readLine()).trimmed();
            if (line.isEmpty() || line.startsWith(u'#')) continue;
            const QStringList cells = line.split(u'\t');
            QCOMPARE(cells.size(), 3);
            const std::string got = numberToWords(cells[0].toLongLong(), cells[1].toInt());
            if (QString::fromStdString(got) != cells[2])
                QFAIL(qPrintable(line + " gave " + QString::fromStdString(got)));
            ++rows;
        }
        // Without this count a table emptied or cut short would pass, as the loop would have
        // compared little or nothing.
        QVERIFY(rows > 50);
    }

    void wholeNumberRange() {
        // 10^12 is the first value past the upper limit, as its negative below is past the lower
        // one.
        QVERIFY_EXCEPTION_THROWN(numberToWords(1000000000000, 1), std::out_of_range);
        // The macro above checks only the exception's type; catching by hand lets the text be
        // compared too.
        try {
            numberToWords(-1000000000000, 1);
            QFAIL("no failure");
        } catch (const std::out_of_range& e) {
            QCOMPARE(e.what(), "number can be in range [-999999999999, 999999999999]");
        }
    }

    // num2words agrees with the masculine forms; one run of Python for all.
    void agreesWithNum2words() {
        // The fixed seed gives the same numbers on every run, so a mismatch can be reproduced.
        QRandomGenerator random(20261217);
        QList<qint64> numbers;
        QByteArray input;
        for (int i = 0; i < 20000; ++i) {
            // The length limit cycles through 1 to 12 digits, so short numbers are tested as often
            // as long ones. For i = 14 it is 3, the limit is 1000 and n is 0 to 999, then negated
            // because 14 is divisible by 7. Twelve digits stop at 999999999999, the largest number
            // accepted.
            const int digits = 1 + i % 12;
            qint64 limit = 1;
            for (int d = 0; d < digits; ++d) limit *= 10;
            qint64 n = static_cast<qint64>(random.generate64() % static_cast<quint64>(limit));
            if (i % 7 == 0) n = -n;
            numbers << n;
            input += QByteArray::number(n) + '\n';
        }
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import sys\nfrom num2words import num2words\n"
                                     "for l in sys.stdin: print(num2words(int(l), lang='ru'))")});
        QVERIFY(python.waitForStarted());
        python.write(input);
        // Python reads until the end of its input, so without closing the channel it would never
        // finish.
        python.closeWriteChannel();
        QVERIFY(python.waitForFinished(120000));
        QCOMPARE(python.exitCode(), 0);
        const QStringList expected = QString::fromUtf8(python.readAllStandardOutput()).split(u'\n');
        // The output ends with a line break, so the split leaves one empty item more than there
        // are numbers. The check also keeps the index below within the list when Python printed
        // too little.
        QVERIFY(expected.size() >= numbers.size());
        for (int i = 0; i < numbers.size(); ++i) {
            const QString got = QString::fromStdString(numberToWords(numbers[i], 1));
            if (got != expected[i])
                QFAIL(qPrintable(QString::number(numbers[i]) + ": " + got + " / " + expected[i]));
        }
    }

    // Gender 1 is masculine and 2 feminine, and "frac" is the number of decimal places. With
    // "words" false only the fraction turns into digits, without leading zeros: 12.05 gives "5",
    // not "05".
    void fractions_data() {
        QTest::addColumn<double>("number");
        QTest::addColumn<int>("frac");
        QTest::addColumn<bool>("words");
        QTest::addColumn<int>("gender");
        QTest::addColumn<QString>("whole");
        QTest::addColumn<QString>("fraction");
        QTest::newRow("12.05 words") << 12.05 << 2 << true << 1 << "двенадцать"
                                     << "пять";
        QTest::newRow("12.05 digits") << 12.05 << 2 << false << 1 << "двенадцать"
                                      << "5";
        // Rounding carries into the whole part: 2.999 at two places is 3.00, hence "три" and
        // "ноль".
        QTest::newRow("2.999 rounds up") << 2.999 << 2 << true << 1 << "три"
                                         << "ноль";
        QTest::newRow("2.999 digits") << 2.999 << 2 << false << 1 << "три"
                                      << "0";
        // With no places the fraction is dropped, not rounded: 2.7 gives two, where rounding would
        // give three.
        QTest::newRow("2.7 no places truncates") << 2.7 << 0 << true << 1 << "два"
                                                 << "ноль";
        // The whole part is zero and has no sign of its own, so the minus must be taken from the
        // number itself. In the next row nothing is left after rounding, and the minus goes too.
        QTest::newRow("-0.5 keeps its sign") << -0.5 << 1 << true << 1 << "минус ноль"
                                             << "пять";
        QTest::newRow("-0.001 rounds to zero") << -0.001 << 2 << true << 1 << "ноль"
                                               << "ноль";
        QTest::newRow("-2.5") << -2.5 << 1 << true << 2 << "минус две"
                              << "пять";
        QTest::newRow("21000.05 feminine") << 21000.05 << 2 << true << 2 << "двадцать одна тысяча"
                                           << "пять";
        // The gender applies to the fraction as well: 001 is one thousandth, "одна".
        QTest::newRow("1.001 three places") << 1.001 << 3 << true << 2 << "одна"
                                            << "одна";
    }

    void fractions() {
        QFETCH(double, number);
        QFETCH(int, frac);
        QFETCH(bool, words);
        QFETCH(int, gender);
        QFETCH(QString, whole);
        QFETCH(QString, fraction);
        const auto [w, f] = doubleToWords(number, frac, words, gender);
        QCOMPARE(QString::fromStdString(w), whole);
        QCOMPARE(QString::fromStdString(f), fraction);
    }

    void fractionFailures_data() {
        QTest::addColumn<double>("number");
        QTest::addColumn<int>("frac");
        QTest::addColumn<QString>("text");
        const QString number =
            QStringLiteral("number can be in range (-1000000000000.000000, 1000000000000.000000)");
        QTest::newRow("too big") << 1000000000000.5 << 0 << number;
        QTest::newRow("too small") << -2e12 << 0 << number;
        // NaN compares false with both limits, so a check that only asks whether the number lies
        // beyond one of them would let it through.
        QTest::newRow("NaN") << std::nan("") << 1 << number;
        QTest::newRow("infinity") << HUGE_VAL << 1 << number;
        QTest::newRow("frac 4") << 1.0 << 4 << "frac can be in range [0, 3]";
        QTest::newRow("frac -1") << 1.0 << -1 << "frac can be in range [0, 3]";
        // Exactly 10^12 is reported with the whole-number text, the one numberToWords gives, and
        // not with the text of the rows above.
        QTest::newRow("10^12 whole") << 1e12 << 0 << "number can be in range [-999999999999, 999999999999]";
    }

    void fractionFailures() {
        QFETCH(double, number);
        QFETCH(int, frac);
        QFETCH(QString, text);
        try {
            doubleToWords(number, frac, true, 1);
            QFAIL("no failure");
        } catch (const std::out_of_range& e) {
            QCOMPARE(QString::fromUtf8(e.what()), text);
        }
    }

    void stoul_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("base");
        QTest::addColumn<QString>("value");  // empty: a failure
        QTest::newRow("ff/16") << "ff" << 16 << "255";
        QTest::newRow("0x1A/0") << "0x1A" << 0 << "26";
        QTest::newRow("0x1A/16") << "0x1A" << 16 << "26";
        QTest::newRow("12abc/10") << "12abc" << 10 << "12";
        // The minus wraps around in 32 bits: 2^32 - 1 = 4294967295.
        QTest::newRow("-1/10") << "-1" << 10 << "4294967295";
        QTest::newRow("blanks and plus") << " \t+42" << 10 << "42";
        QTest::newRow("octal by prefix") << "017" << 0 << "15";
        // Only the "0" is read, since no hexadecimal digit follows the "x"; parsing stops there
        // without a failure, as it does after "12" in "12abc".
        QTest::newRow("0x without digits") << "0xg" << 16 << "0";
        QTest::newRow("max") << "4294967295" << 10 << "4294967295";
        QTest::newRow("z/36") << "z" << 36 << "35";
        // 2^32 is one more than the largest value and fails instead of wrapping.
        QTest::newRow("above 32 bits") << "4294967296" << 10 << "";
        QTest::newRow("no digits") << "abc" << 10 << "";
        QTest::newRow("empty") << "" << 10 << "";
        QTest::newRow("bad base") << "1" << 37 << "";
    }

    void stoul() {
        QFETCH(QString, text);
        QFETCH(int, base);
        QFETCH(QString, value);
        QJSEngine engine;
        auto* conversion = new Conversion(&engine);
        engine.globalObject().setProperty(QStringLiteral("c"), engine.newQObject(conversion));
        // The text goes in as a property, not as script source, so its tab and blanks need no
        // escaping.
        engine.globalObject().setProperty(QStringLiteral("t"), text);
        // The script catches the exception itself and returns it as a string with a prefix, which
        // no numeric result can be mistaken for.
        const QJSValue got = engine.evaluate(
            QStringLiteral(
                "(function(){ try { return c.stoul(t, %1) } catch (e) { return 'error: ' + e.message } })()")
                .arg(base));
        if (value.isEmpty()) {
            QVERIFY2(got.toString().startsWith(QStringLiteral("error: stoul")), qPrintable(got.toString()));
        } else {
            QCOMPARE(got.toString(), value);
        }
    }

    void plainConversions() {
        Conversion c;
        // The length is given because the first byte is zero, at which a plain C string would end.
        QCOMPARE(c.toHexString(QByteArray("\x00\xff", 2)), QStringLiteral("00ff"));
        QCOMPARE(c.toBase64(QByteArray("any carnal pleas")), QStringLiteral("YW55IGNhcm5hbCBwbGVhcw=="));
        // The line break inside the text is skipped.
        QCOMPARE(c.fromBase64(QStringLiteral("YW55IGNh\ncm5hbCBwbGVhcw==")), QByteArray("any carnal pleas"));
        QCOMPARE(c.dateFromIsoString(QStringLiteral("20240229")), QDate(2024, 2, 29));
        QVERIFY(!c.dateFromIsoString(QStringLiteral("2024-02-29")).isValid());
        QCOMPARE(c.toTime_t(QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC)), 0u);
        // One minute before 1970 is -60 seconds. A plain cast would give 4294967236; the expected
        // value is the same 4294967295 that stands for an invalid time and for one past the 32-bit
        // range.
        QCOMPARE(c.toTime_t(QDateTime(QDate(1969, 12, 31), QTime(23, 59), Qt::UTC)), 4294967295u);
        QCOMPARE(c.toTime_t(QDateTime()), 4294967295u);
        QCOMPARE(c.toTime_t(QDateTime(QDate(2106, 3, 1), QTime(0, 0), Qt::UTC)), 4294967295u);
        QCOMPARE(c.encodeFromUnicode(QStringLiteral("Жук"), QStringLiteral("windows-1251")),
                 QByteArray("\xc6\xf3\xea"));
        QCOMPARE(c.encodeFromUnicode(QStringLiteral("Жук"), QStringLiteral("cp866")),
                 QByteArray("\x86\xe3\xaa"));
        // Must precede the call: it announces the warning, and the test fails if that warning does
        // not come.
        QTest::ignoreMessage(QtWarningMsg, "Неизвестная кодировка: no-such-code");
        QCOMPARE(c.encodeFromUnicode(QStringLiteral("Жук"), QStringLiteral("no-such-code")), QByteArray());
    }

    // The same figures as the system's own tools give.
    void againstBase64AndDate() {
        QProcess base64;
        // "-w0" turns off line wrapping and the closing line break, so the output is compared
        // untrimmed.
        base64.start(QStringLiteral("base64"), {QStringLiteral("-w0")});
        QVERIFY(base64.waitForStarted());
        const QByteArray bytes = QByteArray::fromHex("00ff10e2d0b8");
        base64.write(bytes);
        base64.closeWriteChannel();
        QVERIFY(base64.waitForFinished());
        Conversion c;
        QCOMPARE(c.toBase64(bytes), QString::fromLatin1(base64.readAllStandardOutput()));

        QProcess date;
        // "-u" makes date read the given time as UTC, matching the QDateTime below; otherwise the
        // result would shift with the machine's time zone.
        date.start(QStringLiteral("date"), {QStringLiteral("-u"), QStringLiteral("-d"),
                                            QStringLiteral("2026-12-17 09:30:00"), QStringLiteral("+%s")});
        QVERIFY(date.waitForFinished());
        QCOMPARE(QString::number(c.toTime_t(QDateTime(QDate(2026, 12, 17), QTime(9, 30), Qt::UTC))),
                 QString::fromLatin1(date.readAllStandardOutput()).trimmed());
    }

    void wordsFailuresAreScriptErrors() {
        QJSEngine engine;
        engine.globalObject().setProperty(QStringLiteral("c"), engine.newQObject(new Conversion(&engine)));
        const QJSValue got =
            engine.evaluate(QStringLiteral("(function(){ try { c.doubleToWords(1, 4); return 'no error' } "
                                           "catch (e) { return e.message } })()"));
        QCOMPARE(got.toString(), QStringLiteral("frac can be in range [0, 3]"));
        // A numeric string is accepted as the number, and the two parts come back as an array,
        // which join turns into one comparable text.
        QCOMPARE(
            engine.evaluate(QStringLiteral("c.doubleToWords('21000.05', 2, true, 2).join('|')")).toString(),
            QStringLiteral("двадцать одна тысяча|пять"));
        // null counts as zero. The omitted third argument means words, as the fraction is "ноль"
        // and not "0".
        QCOMPARE(engine.evaluate(QStringLiteral("c.doubleToWords(null, 2).join('|')")).toString(),
                 QStringLiteral("ноль|ноль"));
    }
};

// The guiless main makes a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(ConversionTest)
#include "conversion_test.moc"
