// Certificate revocation lists of the crypto library: made from DER bytes,
// shared by reference-counted pointers (CrlPtr), read-only and safe to share
// between threads.
#pragma once

#include "crypto/fwd.h"
#include "softcsp/crl.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace nuvex::orvo::crypto {

template <class Impl>
class BaseCrl : public crtp::Base<Impl> {
public:
    std::vector<char> der() const { return this->impl().der(); }
    const softcsp::CrlContextHandle& context() const { return this->impl().context(); }

protected:
    BaseCrl() = default;
    ~BaseCrl() = default;
};

class CapiCrl : public BaseCrl<CapiCrl> {
public:
    // No bytes: crypto::Error 6; bytes that are no DER CRL: crypto::Error 4.
    CapiCrl(const char* der, std::size_t size);
    // Another holder of an existing CRL context (CertDuplicateCRLContext).
    explicit CapiCrl(softcsp::CrlContextHandle context);
    ~CapiCrl() = default;

    std::vector<char> der() const { return context_->encoded(); }
    const softcsp::CrlContextHandle& context() const { return context_; }

private:
    softcsp::CrlContextHandle context_;
};

using CrlPtr = std::shared_ptr<BaseCrl<CapiCrl>>;

CrlPtr createCapiCrl(const char* der, std::size_t size);
CrlPtr createCapiCrl(const std::vector<char>& der);

}  // namespace nuvex::orvo::crypto
