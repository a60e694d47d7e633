// Check-digit validators of Russian registry numbers and bank details
// ("Validate") and the control digit of the treasury's identifiers
// ("Roskazna"). Stateless: every method is a pure function of its arguments.
//
// Lengths and positions count the bytes of the UTF-8 form; a character that
// must be read as a digit and is none makes the answer false.
#pragma once

#include <QObject>
#include <QString>

namespace nuvex::orvo::client {

class QmlValidate : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    Q_INVOKABLE bool validateOgrn(const QString& ogrn, bool entrepreneur) const;
    Q_INVOKABLE bool validateInn(const QString& inn, bool entrepreneur) const;
    Q_INVOKABLE bool validateOkpo(const QString& okpo) const;
    Q_INVOKABLE bool validateKs(const QString& ks) const;
    Q_INVOKABLE bool validateRs(const QString& rs) const;
    Q_INVOKABLE bool validateSnils(const QString& snils) const;
    Q_INVOKABLE bool validateBik(const QString& bik) const;
    Q_INVOKABLE bool validateBankingDetails(const QString& rs, const QString& bik, bool rkc) const;
};

class RoskaznaUtils : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // One digit "0".."9".
    Q_INVOKABLE QString checkValue(const QString& number, int start) const;
    Q_INVOKABLE QString checkValue(const QString& number) const { return checkValue(number, 1); }
};

}  // namespace nuvex::orvo::client
