/*
 * Small helpers called from QML: unwrapping PEM, making identifiers and reading a token's payload.
 * They keep no state between calls.
 */
#include "certkit.h"

#include "certkit/qml_secure_string.h"
#include "jwt/token.h"
#include "pbconvert/json.h"

#include <QUuid>
#include <QtGlobal>

namespace nuvex::orvo::client {

QByteArray Certkit::certToDer(QByteArray contents) const {
    const int begin = contents.indexOf("-----BEGIN ");
    if (begin < 0) return contents;
    const int bodyStart = contents.indexOf('\n', begin);
    const int end = contents.indexOf("-----END ", begin);
    // A missing END marker gives -1, which is below any valid bodyStart, so the second test covers
    // that case too.
    if (bodyStart < 0 || end < bodyStart) return contents;
    // Qt's decoder skips characters outside the base64 alphabet, so the line breaks in the body
    // need no removal.
    return QByteArray::fromBase64(contents.mid(bodyStart + 1, end - bodyStart - 1));
}

QString Certkit::generateUuid() const {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString Certkit::getTokenPeyload(QmlSecureString* str) const {
    if (!str) return {};
    try {
        // The token is copied into another secure string, not into a plain QString.
        const crypto::BasicSecureString<char> token = *str;
        jwt::JwtToken parsed(token.data(), token.size());
        // Comes before payload() is read; a failure here ends in the handler below and gives an
        // empty text.
        parsed.ensurePayloadParsed();
        return QString::fromStdString(protobuf3ToJson(parsed.payload()));
    } catch (const std::exception& e) {
        // An exception must not leave a QML call.
        qWarning("Certkit: %s", e.what());
        return {};
    }
}

}  // namespace nuvex::orvo::client
