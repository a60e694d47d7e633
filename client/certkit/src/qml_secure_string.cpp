/*
 * Holds a secret as UTF-8 bytes and offers it to Qt code through a QString made on demand. New
 * values go through store(), which wipes that cached QString, replaces the secret and emits
 * changed. The cache lives from the first qStr() call until the next store() or the destructor.
 */
#include "certkit/qml_secure_string.h"

#include <random>

namespace nuvex::orvo::client {

void secureClearQString(QString& text) {
    if (text.isEmpty()) return;
    // A generator of its own per call: secrets are short, nothing is pooled.
    std::random_device device;
    std::mt19937 generator(device());
    // Zero is left out of the range, so no overwritten character becomes a null character. The
    // length stays the same: 10 characters mean 20 bytes written.
    std::uniform_int_distribution<int> byte(1, 255);
    auto* bytes = reinterpret_cast<unsigned char*>(text.data());
    for (std::size_t i = 0; i < static_cast<std::size_t>(text.size()) * sizeof(QChar); ++i) {
        bytes[i] = static_cast<unsigned char>(byte(generator));
    }
}

QmlSecureString::QmlSecureString(QObject* parent)
    : QObject(parent), secret_(std::make_unique<crypto::BasicSecureString<char>>()) {}

QmlSecureString::~QmlSecureString() {
    internalClear();
}

// The reference points at the cache, so its text is gone after the next store(). A separate flag
// marks the cache as filled, because an empty secret is a valid cached value too.
const QString& QmlSecureString::qStr() const {
    if (!cached_) {
        cache_ = QString::fromUtf8(secret_->data(), static_cast<int>(secret_->size()));
        cached_ = true;
    }
    return cache_;
}

void QmlSecureString::internalClear() const {
    if (!cached_) return;
    secureClearQString(cache_);
    cache_ = QString();
    cached_ = false;
}

bool QmlSecureString::isEmpty() const {
    return secret_->empty();
}

void QmlSecureString::store(std::string value) {
    internalClear();
    secret_->assign(std::move(value));
    Q_EMIT changed();
}

void QmlSecureString::clear() {
    store({});
}

void QmlSecureString::reset(QmlSecureString* str) {
    if (!str) return;
    // Resetting to itself keeps the secret and the cache, but listeners are still told.
    if (str == this) {
        Q_EMIT changed();
        return;
    }
    store(str->secret_->value());
}

void QmlSecureString::reset(std::string&& value) {
    std::string taken;
    // Swapping with an empty string guarantees that the caller's string ends up empty, which a
    // plain move does not promise.
    taken.swap(value);
    store(std::move(taken));
}

void QmlSecureString::reset(const std::string& value) {
    if (&value == &secret_->value()) {
        Q_EMIT changed();
        return;
    }
    store(value);
}

void QmlSecureString::reset(const QString& value) {
    store(value.toStdString());
}

void QmlSecureString::reset(const char* data, unsigned size) {
    store(std::string(data, size));
}

void QmlSecureString::reset(QString& str) {
    store(str.toStdString());
    // The caller's string keeps its length but now holds random characters, so it must not be read
    // as text afterwards.
    secureClearQString(str);
}

void QmlSecureString::resetByCopy(QString str) {
    store(str.toStdString());
    secureClearQString(str);
}

void QmlSecureString::reset(QString format, QVariantList params) {
    // Each parameter replaces the lowest-numbered placeholder left: "%1:%2" with "a" and "b"
    // becomes "a:%2", then "a:b". A null secure string is skipped and uses up no placeholder.
    QString working = format;
    bool holdsSecret = false;
    for (const QVariant& param : params) {
        QString next;
        if (param.canConvert<QmlSecureString*>()) {
            auto* secure = param.value<QmlSecureString*>();
            if (!secure) continue;
            next = working.arg(secure->qStr());
            // Intermediate texts are wiped only once a secret has been inserted; before that,
            // working holds nothing but the format and ordinary parameters.
            if (holdsSecret) secureClearQString(working);
            holdsSecret = true;
        } else {
            next = working.arg(param.toString());
            if (holdsSecret) secureClearQString(working);
        }
        working = next;
    }
    // working is a non-const variable, so this picks the QString& overload, which also wipes it
    // after storing.
    reset(working);
}

QJSValue QmlSecureString::str() const {
    return QJSValue(qStr());
}

}  // namespace nuvex::orvo::client
