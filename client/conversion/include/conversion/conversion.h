// Conversion: the value conversions that QML script does not do well by
// itself: Base64 and hexadecimal forms of bytes, the compact date form, Unix
// time, unsigned numbers in any base, text in a named code page, and Russian
// numbers in words. Stateless; every method runs on the calling thread.
//
// A failing stoul, numberToWords or doubleToWords raises a script error with
// its text in the calling engine and returns an empty value.
#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>

namespace nuvex::orvo::client::conversion {

class Conversion : public QObject {
    Q_OBJECT
public:
    explicit Conversion(QObject* parent = nullptr);

    Q_INVOKABLE QString toBase64(const QByteArray& bytes) const;
    Q_INVOKABLE QByteArray fromBase64(const QString& base64) const;
    Q_INVOKABLE QDate dateFromIsoString(const QString& isoStr) const;
    Q_INVOKABLE quint64 toTime_t(const QDateTime& dt) const;
    Q_INVOKABLE QString stoul(const QString& number, int base) const;
    Q_INVOKABLE QString toHexString(const QByteArray& bytes) const;
    Q_INVOKABLE QByteArray encodeFromUnicode(const QString& str, const QString& encoding) const;
    Q_INVOKABLE QString numberToWords(int number, int gender = 1) const;
    Q_INVOKABLE QVariantList doubleToWords(const QVariant& number, int frac, bool fracToWords = true,
                                           int gender = 1) const;

private:
    void fail(const QString& message) const;
};

// The value of `text` as wcstoul reads it with 32-bit unsigned long; throws
// std::invalid_argument without a leading number, std::out_of_range above
// 4294967295.
quint32 parseUnsigned32(const QString& text, int base);

}  // namespace nuvex::orvo::client::conversion
