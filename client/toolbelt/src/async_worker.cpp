/*
 * Turns a caught exception into a nested map that script can read, and passes a finished value to
 * a script callback.
 */
#include "async_worker.h"

#include "utils/exception.h"

#include <system_error>

namespace nuvex::orvo::client::async_details {

QVariantMap errorObject(const std::exception_ptr& error) {
    QVariantMap inner;
    try {
        // Rethrowing lets the catch clauses pick by type, system_error ahead of its base
        // std::exception; the pointer must not be null.
        std::rethrow_exception(error);
    } catch (const std::system_error& e) {
        inner[QStringLiteral("code")] = e.code().value();
        inner[QStringLiteral("category")] = QString::fromUtf8(e.code().category().name());
        inner[QStringLiteral("message")] = QString::fromUtf8(e.what());
        // A cross cast: it succeeds only when the thrown object derives from both system_error and
        // boost::exception.
        if (const auto* be = dynamic_cast<const boost::exception*>(&e)) {
            if (const std::string* detail = specificErrorMessage(*be)) {
                inner[QStringLiteral("errorInfo")] = QString::fromStdString(*detail);
            }
        }
    } catch (const std::exception& e) {
        inner[QStringLiteral("message")] = QString::fromUtf8(e.what());
    } catch (...) {
        inner[QStringLiteral("message")] = QStringLiteral("Неизвестная ошибка");
    }
    return {{QStringLiteral("error"), inner}};
}

void callBack(QJSValue done, const QJSValue& value) {
    if (done.isCallable()) done.call({value});
}

}  // namespace nuvex::orvo::client::async_details
