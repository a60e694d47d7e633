/*
 * Wraps a parsed certificate revocation list, created either from DER or from an existing context
 * handle, and offers factories that return it as a CrlPtr.
 */
#include "crypto/crl.h"

#include "crypto/error.h"
#include "utils/exception.h"

namespace nuvex::orvo::crypto {

CapiCrl::CapiCrl(const char* der, std::size_t size) {
    if (!der || size == 0) ORVO_THROW(Exception(Error::UnrecognizedData));
    try {
        context_ = softcsp::CrlContext::create(der, size);
    } catch (const Exception& e) {
        // Decoder failures are reported uniformly as InvalidCrlDer, keeping the detail text if
        // there is one.
        Exception error(Error::InvalidCrlDer);
        if (const std::string* details = errorInfo<TagErrorDetails>(e)) error << TagErrorDetails(*details);
        ORVO_THROW(error);
    }
}

CapiCrl::CapiCrl(softcsp::CrlContextHandle context) : context_(std::move(context)) {}

CrlPtr createCapiCrl(const char* der, std::size_t size) {
    return crtp::makeShared<BaseCrl<CapiCrl>>(der, size);
}

CrlPtr createCapiCrl(const std::vector<char>& der) {
    return createCapiCrl(der.data(), der.size());
}

}  // namespace nuvex::orvo::crypto
