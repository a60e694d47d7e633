// How the layer reports failures: an Exception in the "crypto" category with
// a CryptoAPI-compatible code, the OpenSSL error queue drained into the
// detail text, thrown from the function that failed.
#pragma once

#include "utils/exception.h"
#include "utils/system_category.h"

#include <string>

namespace nuvex::orvo::softcsp::detail {

// The pending OpenSSL errors as one text ("; "-separated); the queue is
// emptied either way.
std::string drainOpenSslErrors();

// An Exception with `code` in the "crypto" category; `detail`, when given,
// and the OpenSSL errors pending go into TagErrorDetails.
Exception cryptoError(int code, const std::string& detail = {});

// A failure the layer finds itself, after the OpenSSL calls it made
// succeeded: whatever the queue still holds is left over from calls whose
// failure was expected (a decoder trying one form after another) and is
// discarded rather than reported.
Exception ownError(int code, const std::string& detail);

}  // namespace nuvex::orvo::softcsp::detail

#define SOFTCSP_FAIL(code) ORVO_THROW(::nuvex::orvo::softcsp::detail::cryptoError(code))
#define SOFTCSP_FAIL_DETAIL(code, text) \
    ORVO_THROW(::nuvex::orvo::softcsp::detail::cryptoError((code), (text)))
#define SOFTCSP_FAIL_OWN(code, text) ORVO_THROW(::nuvex::orvo::softcsp::detail::ownError((code), (text)))
