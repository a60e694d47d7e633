/*
 * Sorts a stored exception by rethrowing it into a row of catch clauses that fill one map, and
 * guards the call into a QML callback.
 */
#include "async/async_call.h"
#include "utils/exception.h"

#include <system_error>

namespace nuvex::orvo::client::async_details {

QVariantMap makeErrorObject(const std::exception_ptr& error) {
    QVariantMap inner;
    try {
        // The pointer must not be null, since rethrowing a null one is undefined; Worker calls
        // onError only when an error was stored.
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        inner[QStringLiteral("code")] = e.code().value();
        inner[QStringLiteral("category")] = QString::fromUtf8(e.code().category().name());
        inner[QStringLiteral("message")] = QString::fromUtf8(e.what());
        if (const std::string* detail = specificErrorMessage(e))
            inner[QStringLiteral("errorInfo")] = QString::fromStdString(*detail);
    } catch (const std::system_error& e) {
        // This clause must stay ahead of the one for std::exception, its base class, which would
        // keep only the message.
        inner[QStringLiteral("code")] = e.code().value();
        inner[QStringLiteral("category")] = QString::fromUtf8(e.code().category().name());
        inner[QStringLiteral("message")] = QString::fromUtf8(e.what());
    } catch (const std::exception& e) {
        inner[QStringLiteral("message")] = QString::fromUtf8(e.what());
    } catch (...) {
        inner[QStringLiteral("message")] = QStringLiteral("Неизвестная ошибка");
    }
    return {{QStringLiteral("error"), inner}};
}

void callIfCallable(QJSValue callback, const QJSValueList& arguments) {
    if (callback.isCallable()) callback.call(arguments);
}

}  // namespace nuvex::orvo::client::async_details
