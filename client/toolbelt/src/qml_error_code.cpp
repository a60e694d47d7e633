/*
 * Pairs a std::error_code with an optional text in an object QML can read. Both parts change
 * together: reset and assignment store the two first and then emit changed once, so a listener
 * never sees a new code beside an old text. The getters compute their answer from the stored pair
 * at the time of the call.
 */
#include "toolbelt/qml_error_code.h"

namespace nuvex::orvo::client {

QmlErrorCode::QmlErrorCode(QObject* parent) : QObject(parent), ec_(0, std::system_category()) {}

QmlErrorCode::QmlErrorCode(const std::error_code& ec, const std::optional<QString>& details)
    : ec_(ec), details_(details) {}

// A QObject cannot be copied, so only the values are: the copy has no parent and none of the
// source's connections.
QmlErrorCode::QmlErrorCode(const QmlErrorCode& other)
    : QObject(nullptr), ec_(other.ec_), details_(other.details_) {}

QmlErrorCode& QmlErrorCode::operator=(const QmlErrorCode& other) {
    if (this != &other) {
        ec_ = other.ec_;
        details_ = other.details_;
        Q_EMIT changed();
    }
    return *this;
}

void QmlErrorCode::reset(const std::error_code& ec, const std::optional<QString>& details) {
    ec_ = ec;
    details_ = details;
    Q_EMIT changed();
}

int QmlErrorCode::code() const {
    return ec_.value();
}

QString QmlErrorCode::category() const {
    return QString::fromUtf8(ec_.category().name());
}

QString QmlErrorCode::details() const {
    // A text that is present but empty still wins over the category's message.
    if (details_) {
        return *details_;
    }
    // The categories of this system write UTF-8, as does this platform's.
    return QString::fromUtf8(ec_.message().c_str());
}

bool QmlErrorCode::success() const {
    return ec_.value() == 0;
}

}  // namespace nuvex::orvo::client
