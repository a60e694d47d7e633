#include "softcsp/chain.h"

#include "asn1_time.h"
#include "engine.h"
#include "failure.h"

#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <map>

namespace nuvex::orvo::softcsp {
namespace {

struct StoreFree {
    void operator()(X509_STORE* p) const { X509_STORE_free(p); }
};
struct StoreCtxFree {
    void operator()(X509_STORE_CTX* p) const { X509_STORE_CTX_free(p); }
};
struct CertStackFree {
    void operator()(STACK_OF(X509) * p) const { sk_X509_free(p); }
};

struct Problem {
    X509* certificate;
    int depth;
    std::uint32_t bits;
};

struct Collector {
    unsigned flags = 0;
    std::vector<Problem> problems;
};

std::uint32_t bitsOf(int error) {
    using namespace trust;
    switch (error) {
        case X509_V_ERR_CERT_NOT_YET_VALID:
        case X509_V_ERR_CERT_HAS_EXPIRED:
        case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
        case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
            return kNotTimeValid;
        case X509_V_ERR_CERT_REVOKED:
            return kRevoked;
        case X509_V_ERR_CERT_SIGNATURE_FAILURE:
        case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE:
        case X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY:
            return kNotSignatureValid;
        case X509_V_ERR_KEYUSAGE_NO_CERTSIGN:
        case X509_V_ERR_INVALID_PURPOSE:
            return kNotValidForUsage;
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_CERT_UNTRUSTED:
        case X509_V_ERR_CERT_REJECTED:
            return kUntrustedRoot;
        // The CRL is missing, cannot be trusted or is out of date: the
        // revocation status is unknown, as CryptoAPI reports an unreachable
        // revocation server.
        case X509_V_ERR_UNABLE_TO_GET_CRL:
        case X509_V_ERR_UNABLE_TO_GET_CRL_ISSUER:
        case X509_V_ERR_CRL_HAS_EXPIRED:
        case X509_V_ERR_CRL_NOT_YET_VALID:
        case X509_V_ERR_CRL_SIGNATURE_FAILURE:
        case X509_V_ERR_UNABLE_TO_DECRYPT_CRL_SIGNATURE:
        case X509_V_ERR_KEYUSAGE_NO_CRL_SIGN:
        case X509_V_ERR_DIFFERENT_CRL_SCOPE:
        case X509_V_ERR_ERROR_IN_CRL_LAST_UPDATE_FIELD:
        case X509_V_ERR_ERROR_IN_CRL_NEXT_UPDATE_FIELD:
            return kRevocationStatusUnknown | kOfflineRevocation;
        case X509_V_ERR_INVALID_CA:
        case X509_V_ERR_PATH_LENGTH_EXCEEDED:
        case X509_V_ERR_PROXY_PATH_LENGTH_EXCEEDED:
            return kInvalidBasicConstraints;
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
            return kPartialChain;
        case X509_V_ERR_UNHANDLED_CRITICAL_EXTENSION:
        case X509_V_ERR_UNHANDLED_CRITICAL_CRL_EXTENSION:
            return kInvalidExtension;
        case X509_V_ERR_INVALID_POLICY_EXTENSION:
        case X509_V_ERR_NO_EXPLICIT_POLICY:
            return kInvalidPolicyConstraints;
        case X509_V_ERR_PERMITTED_VIOLATION:
        case X509_V_ERR_EXCLUDED_VIOLATION:
        case X509_V_ERR_SUBTREE_MINMAX:
        case X509_V_ERR_UNSUPPORTED_CONSTRAINT_TYPE:
        case X509_V_ERR_UNSUPPORTED_NAME_SYNTAX:
            return kInvalidNameConstraints;
        default:
            // Anything else OpenSSL finds wrong still fails the chain.
            return kNotSignatureValid;
    }
}

int collectorIndex() {
    static const int index = X509_STORE_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

bool selfIssued(X509* certificate) {
    return X509_check_issued(certificate, certificate) == X509_V_OK;
}

// Records the problem and lets verification go on, so that every problem of
// the chain is found.
int verifyCallback(int ok, X509_STORE_CTX* ctx) {
    if (ok) return 1;
    auto* collector = static_cast<Collector*>(X509_STORE_CTX_get_ex_data(ctx, collectorIndex()));
    if (!collector) return 0;
    int error = X509_STORE_CTX_get_error(ctx);
    X509* current = X509_STORE_CTX_get_current_cert(ctx);
    std::uint32_t bits = bitsOf(error);
    // OpenSSL calls a CA certificate without keyCertSign no CA at all; it is
    // a CA used against its key usage.
    if (error == X509_V_ERR_INVALID_CA && current && (X509_get_extension_flags(current) & EXFLAG_CA))
        bits = trust::kNotValidForUsage;
    // A root is not checked for revocation unless the whole chain is.
    bool rootRevocation = (bits & trust::kRevocationStatusUnknown) && current && selfIssued(current) &&
                          !(collector->flags & kRevocationCheckChain);
    if (!rootRevocation) collector->problems.push_back({current, X509_STORE_CTX_get_error_depth(ctx), bits});
    return 1;
}

}  // namespace

CertChain getCertificateChain(const CertContextHandle& certificate, const ChainParameters& parameters) {
    if (!certificate) SOFTCSP_FAIL(crypto_codes::kInvalidParameter);
    detail::gostEngine();
    auto roots = MemoryStore::fromSystemStore("ROOT");
    MemoryStore others;
    others.addAll(*MemoryStore::fromSystemStore("CA"));
    if (parameters.additionalStore) others.addAll(*parameters.additionalStore);

    // Every context the chain may hold, so that elements come back as the
    // callers' own contexts.
    std::map<X509*, CertContextHandle> known;
    known[certificate->x509()] = certificate;

    std::unique_ptr<X509_STORE, StoreFree> store(X509_STORE_new());
    std::unique_ptr<STACK_OF(X509), CertStackFree> untrusted(sk_X509_new_null());
    if (!store || !untrusted) SOFTCSP_FAIL(crypto_codes::kNoMemory);
    for (const auto& root : roots->certificates()) {
        known.emplace(root->x509(), root);
        X509_STORE_add_cert(store.get(), root->x509());
    }
    for (const auto& other : others.certificates()) {
        known.emplace(other->x509(), other);
        sk_X509_push(untrusted.get(), other->x509());
    }
    bool revocation = parameters.flags &
                      (kRevocationCheckEndCert | kRevocationCheckChain | kRevocationCheckChainExcludeRoot);
    if (revocation) {
        for (const auto& crl : roots->crls()) X509_STORE_add_crl(store.get(), crl->x509Crl());
        for (const auto& crl : others.crls()) X509_STORE_add_crl(store.get(), crl->x509Crl());
    }
    ERR_clear_error();

    std::unique_ptr<X509_STORE_CTX, StoreCtxFree> ctx(X509_STORE_CTX_new());
    if (!ctx || X509_STORE_CTX_init(ctx.get(), store.get(), certificate->x509(), untrusted.get()) != 1)
        SOFTCSP_FAIL(crypto_codes::kNoMemory);
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());
    unsigned long verifyFlags = 0;
    if (revocation) verifyFlags |= X509_V_FLAG_CRL_CHECK;
    if (parameters.flags & (kRevocationCheckChain | kRevocationCheckChainExcludeRoot))
        verifyFlags |= X509_V_FLAG_CRL_CHECK_ALL;
    X509_VERIFY_PARAM_set_flags(param, verifyFlags);
    if (parameters.time)
        X509_VERIFY_PARAM_set_time(param, static_cast<time_t>(detail::unixSeconds(*parameters.time)));

    Collector collector;
    collector.flags = parameters.flags;
    X509_STORE_CTX_set_ex_data(ctx.get(), collectorIndex(), &collector);
    X509_STORE_CTX_set_verify_cb(ctx.get(), verifyCallback);
    int verified = X509_verify_cert(ctx.get());
    ERR_clear_error();

    CertChain chain;
    STACK_OF(X509)* built = X509_STORE_CTX_get0_chain(ctx.get());
    int count = built ? sk_X509_num(built) : 0;
    for (int i = 0; i < count; ++i) {
        X509* x = sk_X509_value(built, i);
        auto found = known.find(x);
        ChainElement element;
        if (found != known.end()) {
            element.certificate = found->second;
        } else {
            unsigned char* der = nullptr;
            int length = i2d_X509(x, &der);
            if (length > 0) element.certificate = CertContext::create(der, static_cast<std::size_t>(length));
            OPENSSL_free(der);
        }
        chain.elements.push_back(std::move(element));
    }
    if (chain.elements.empty()) chain.elements.push_back({certificate, 0});
    for (const auto& problem : collector.problems) {
        std::size_t at = chain.elements.size();
        for (std::size_t i = 0; i < chain.elements.size(); ++i)
            if (chain.elements[i].certificate->x509() == problem.certificate ||
                (problem.certificate &&
                 X509_cmp(chain.elements[i].certificate->x509(), problem.certificate) == 0)) {
                at = i;
                break;
            }
        if (at == chain.elements.size())
            at = std::min<std::size_t>(problem.depth < 0 ? 0 : static_cast<std::size_t>(problem.depth),
                                       chain.elements.size() - 1);
        chain.elements[at].errorStatus |= problem.bits;
    }
    // A failure that reached no callback still fails the chain.
    if (verified != 1 && collector.problems.empty())
        chain.elements.front().errorStatus |= trust::kNotSignatureValid;
    for (const auto& element : chain.elements) chain.errorStatus |= element.errorStatus;
    return chain;
}

}  // namespace nuvex::orvo::softcsp
