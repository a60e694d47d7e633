// QmlSecureString: one secret (an access token, a password, a message that
// embeds a token) held for the QML layer.
//
// The secret is UTF-8 bytes in a crypto::BasicSecureString; it reaches QML
// text only through str(), whose copy is kept until the next change. Every
// buffer that held it, that copy included, is overwritten with random bytes
// 1..255 before it is released or replaced. Exported: netquery takes bearer
// tokens, secure headers and response bodies through it. Used on the thread
// that owns it.
#pragma once

#include "crypto/secure.h"

#include <QJSValue>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <memory>
#include <string>

namespace nuvex::orvo::client {

class QmlSecureString : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool empty READ isEmpty)

public:
    explicit QmlSecureString(QObject* parent = nullptr);
    ~QmlSecureString() override;

    // The secret as text; the copy lives until the next change.
    const QString& qStr() const;
    operator const crypto::BasicSecureString<char>&() const { return *secret_; }

    void reset(std::string&& value);
    void reset(const std::string& value);
    void reset(const QString& value);
    void reset(const char* data, unsigned size);

public Q_SLOTS:
    void clear();
    // A null pointer is ignored.
    void reset(nuvex::orvo::client::QmlSecureString* str);
    // Takes the text, then overwrites the text passed in.
    void reset(QString& str);
    // Takes the text of a copy and overwrites the copy; the caller's text
    // stays readable.
    void resetByCopy(QString str);
    // `format` with each parameter in turn put in place of the lowest %n
    // left (QString::arg); secure strings among the parameters go in without
    // passing through a plain QML string, and every intermediate text that
    // held a secret is overwritten.
    void reset(QString format, QVariantList params);
    QJSValue str() const;

Q_SIGNALS:
    void changed();

private:
    void internalClear() const;
    bool isEmpty() const;
    void store(std::string value);

    std::unique_ptr<crypto::BasicSecureString<char>> secret_;
    mutable bool cached_ = false;
    mutable QString cache_;
};

// Overwrites the UTF-16 code units of `text` with random bytes 1..255 (a
// buffer shared with other texts is first made the text's own).
void secureClearQString(QString& text);

}  // namespace nuvex::orvo::client

Q_DECLARE_METATYPE(nuvex::orvo::client::QmlSecureString*)
