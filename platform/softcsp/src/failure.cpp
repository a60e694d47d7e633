/*
 * Builds the exceptions of the layer, either adding the pending OpenSSL errors to the text or
 * discarding them.
 */
#include "failure.h"

#include <openssl/err.h>

namespace nuvex::orvo::softcsp::detail {

std::string drainOpenSslErrors() {
    std::string text;
    unsigned long e;
    while ((e = ERR_get_error()) != 0) {
        char buffer[256];
        ERR_error_string_n(e, buffer, sizeof buffer);
        if (!text.empty()) text += "; ";
        text += buffer;
    }
    return text;
}

Exception cryptoError(int code, const std::string& detail) {
    Exception e(code, cryptoCategory());
    std::string text = detail;
    std::string openssl = drainOpenSslErrors();
    // Detail "x" with pending errors "a" and "b" gives "x: a; b"; without a detail the separator
    // is left out.
    if (!openssl.empty()) text += (text.empty() ? "" : ": ") + openssl;
    if (!text.empty()) e << TagErrorDetails(text);
    return e;
}

Exception ownError(int code, const std::string& detail) {
    ERR_clear_error();
    Exception e(code, cryptoCategory());
    if (!detail.empty()) e << TagErrorDetails(detail);
    return e;
}

}  // namespace nuvex::orvo::softcsp::detail
