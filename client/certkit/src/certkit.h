// Certkit ("Certkit"): reads the claims of the signed-in user's access token
// without exposing the token, makes random identifiers and turns PEM
// certificates into DER. Stateless; one per engine.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

namespace nuvex::orvo::client {

class QmlSecureString;

class Certkit : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The DER of a PEM-armoured certificate, else `contents` unchanged.
    Q_INVOKABLE QByteArray certToDer(QByteArray contents) const;
    Q_INVOKABLE QString generateUuid() const;
    // The payload of the local token in `str` as JSON text; empty text for
    // anything that is no well-formed local token (the signature is not
    // checked: the token is the core's own reply).
    Q_INVOKABLE QString getTokenPeyload(nuvex::orvo::client::QmlSecureString* str) const;
};

}  // namespace nuvex::orvo::client
