/*
 * Decodes a DER certificate revocation list into an immutable shared object that keeps the encoded
 * bytes, the issuer name and the update times beside the OpenSSL structure.
 */
#include "softcsp/crl.h"

#include "asn1_time.h"
#include "engine.h"
#include "failure.h"

#include <openssl/x509.h>

namespace nuvex::orvo::softcsp {

std::shared_ptr<const CrlContext> CrlContext::create(const void* der, std::size_t size) {
    if (!der || size == 0) SOFTCSP_FAIL(crypto_codes::kAsn1Eod);
    detail::gostEngine();  // GOST signatures of the CRL are checked with the engine
    const auto* start = static_cast<const unsigned char*>(der);
    const auto* p = start;
    X509_CRL* crl = d2i_X509_CRL(nullptr, &p, static_cast<long>(size));
    if (!crl) SOFTCSP_FAIL_DETAIL(crypto_codes::kAsn1BadTag, "not an X.509 CRL");
    std::shared_ptr<CrlContext> context(new CrlContext);
    // Ownership passes to the context before the next check, so a throw from here on frees the CRL
    // through the destructor.
    context->crl_ = crl;
    // The decoder moves p past what it read: a 498-byte CRL in a 500-byte buffer stops two bytes
    // short and is refused.
    if (p != start + size) SOFTCSP_FAIL_DETAIL(crypto_codes::kAsn1BadTag, "bytes after the CRL");
    const char* bytes = static_cast<const char*>(der);
    context->encoded_.assign(bytes, bytes + size);
    const unsigned char* name = nullptr;
    std::size_t nameSize = 0;
    if (!X509_NAME_get0_der(X509_CRL_get_issuer(crl), &name, &nameSize))
        SOFTCSP_FAIL_DETAIL(crypto_codes::kAsn1BadTag, "CRL issuer");
    context->issuer_.assign(reinterpret_cast<const char*>(name),
                            reinterpret_cast<const char*>(name) + nameSize);
    auto thisUpdate = detail::fileTimeOf(X509_CRL_get0_lastUpdate(crl));
    if (!thisUpdate) SOFTCSP_FAIL_DETAIL(crypto_codes::kAsn1BadTag, "CRL this update");
    context->thisUpdate_ = *thisUpdate;
    // The next update is optional in a CRL; a time that cannot be converted becomes a zero
    // FileTime instead of an error.
    if (const ASN1_TIME* next = X509_CRL_get0_nextUpdate(crl))
        context->nextUpdate_ = detail::fileTimeOf(next).value_or(FileTime{});
    return context;
}

CrlContext::~CrlContext() {
    X509_CRL_free(crl_);
}

}  // namespace nuvex::orvo::softcsp
