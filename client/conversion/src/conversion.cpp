/*
 * Converts values between QML script and their text or byte forms. Most methods are thin calls
 * into Qt; the real work is in parseUnsigned32 and in the number spelling of russian_words.h.
 * Those helpers throw, and the invokable methods around them catch the exception, hand its text to
 * fail() and return an empty value. The remaining methods report bad input through their result
 * alone.
 */
#include "conversion/conversion.h"

#include "conversion/russian_words.h"

#include <QJSEngine>
#include <QLoggingCategory>
#include <QTextCodec>
#include <QTimeZone>
#include <limits>
#include <stdexcept>

namespace nuvex::orvo::client::conversion {

namespace {

Q_LOGGING_CATEGORY(lcConversion, "orvo.conversion")

int digitValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') return u - u'0';
    if (u >= u'a' && u <= u'z') return u - u'a' + 10;
    if (u >= u'A' && u <= u'Z') return u - u'A' + 10;
    // Larger than the highest base, 36, so a character that is no digit ends the digit loop in any
    // base.
    return 99;
}

}  // namespace

// Reads blanks, a sign, an optional prefix and then digits, and ignores what follows them: "12abc"
// in base 10 gives 12. Base 0 picks the base from the prefix.
quint32 parseUnsigned32(const QString& text, int base) {
    if (base < 0 || base == 1 || base > 36) throw std::invalid_argument("stoul: invalid base");
    int i = 0;
    const int n = text.size();
    while (i < n && text[i].isSpace()) ++i;
    bool negative = false;
    // The increment steps over either sign while the comparison remembers a minus. A second sign
    // is not skipped and ends as "no number".
    if (i < n && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    // The prefix counts only when a hexadecimal digit follows; otherwise "0x" reads as the digit 0
    // followed by other text.
    const bool hexPrefix = i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X') &&
                           i + 2 < n && digitValue(text[i + 2]) < 16;
    // In base 0, "0x1F" is read as hexadecimal 31, "017" as octal 15 and "17" as decimal.
    if (base == 0) base = hexPrefix ? 16 : (i < n && text[i] == u'0') ? 8 : 10;
    if (base == 16 && hexPrefix) i += 2;
    quint64 value = 0;
    bool digits = false, overflow = false;
    for (; i < n && digitValue(text[i]) < base; ++i) {
        digits = true;
        value = value * base + digitValue(text[i]);
        // Clamping keeps the next multiplication by at most 36 within 64 bits however long the
        // text is; the flag remembers that the limit was passed.
        if (value > std::numeric_limits<quint32>::max()) {
            overflow = true;
            value = std::numeric_limits<quint32>::max();
        }
    }
    if (!digits) throw std::invalid_argument("stoul: no number");
    // The limit applies to the digits before the sign, so "-4294967296" is refused while "-1"
    // gives 4294967295.
    if (overflow) throw std::out_of_range("stoul: number above 4294967295");
    // As the C library does: a minus negates modulo 2^32.
    return negative ? static_cast<quint32>(0u - static_cast<quint32>(value)) : static_cast<quint32>(value);
}

Conversion::Conversion(QObject* parent) : QObject(parent) {}

void Conversion::fail(const QString& message) const {
    if (QJSEngine* engine = qjsEngine(this)) {
        // throwError only marks the script error and does not leave the C++ code, so callers still
        // have to return a value.
        engine->throwError(message);
    } else {
        qCWarning(lcConversion).noquote() << message;
    }
}

QString Conversion::toBase64(const QByteArray& bytes) const {
    return QString::fromLatin1(bytes.toBase64());
}

QByteArray Conversion::fromBase64(const QString& base64) const {
    // Qt skips characters outside the Base64 alphabet by default, so damaged text decodes to other
    // bytes instead of failing.
    return QByteArray::fromBase64(base64.toLatin1());
}

QDate Conversion::dateFromIsoString(const QString& isoStr) const {
    // Takes exactly eight digits; the form with hyphens gives an invalid date.
    return QDate::fromString(isoStr, QStringLiteral("yyyyMMdd"));
}

quint64 Conversion::toTime_t(const QDateTime& dt) const {
    constexpr quint64 kInvalid = std::numeric_limits<quint32>::max();
    if (!dt.isValid()) return kInvalid;
    // Times before 1970 have negative seconds and give the failure value too. The largest time
    // that can be returned is 4294967294.
    const qint64 seconds = dt.toSecsSinceEpoch();
    // 4294967295 itself is the failure value of the 32-bit form.
    return seconds < 0 || seconds >= static_cast<qint64>(kInvalid) ? kInvalid : static_cast<quint64>(seconds);
}

QString Conversion::stoul(const QString& number, int base) const {
    try {
        return QString::number(parseUnsigned32(number, base), 10);
    } catch (const std::exception& e) {
        fail(QString::fromUtf8(e.what()));
        return {};
    }
}

QString Conversion::toHexString(const QByteArray& bytes) const {
    // Two lower-case digits per byte: 10 becomes "0a".
    return QString::fromLatin1(bytes.toHex());
}

QByteArray Conversion::encodeFromUnicode(const QString& str, const QString& encoding) const {
    // Qt owns the codec, so it is not deleted here.
    QTextCodec* codec = QTextCodec::codecForName(encoding.toLatin1());
    if (!codec) {
        // An unknown encoding is only logged; unlike the number methods it raises no script error.
        qCWarning(lcConversion).noquote() << "Неизвестная кодировка:" << encoding;
        return {};
    }
    return codec->fromUnicode(str);
}

QString Conversion::numberToWords(int number, int gender) const {
    try {
        // The namespace is needed: the bare name would find this method instead of the free
        // function.
        return QString::fromStdString(conversion::numberToWords(number, gender));
    } catch (const std::exception& e) {
        fail(QString::fromUtf8(e.what()));
        return {};
    }
}

QVariantList Conversion::doubleToWords(const QVariant& number, int frac, bool fracToWords, int gender) const {
    try {
        // A value that is no number converts to 0 and is spelled as zero, not reported as an
        // error.
        auto [whole, fraction] = conversion::doubleToWords(number.toDouble(), frac, fracToWords, gender);
        // Success gives two texts, the whole part and then the fraction; failure gives an empty
        // list.
        return {QString::fromStdString(whole), QString::fromStdString(fraction)};
    } catch (const std::exception& e) {
        fail(QString::fromUtf8(e.what()));
        return {};
    }
}

}  // namespace nuvex::orvo::client::conversion
