// X.509 certificates of the crypto library: made from DER bytes, shared by
// reference-counted pointers (CertPtr), read-only and safe to share between
// threads. Views and decoded names do not outlive the certificate.
//
// Serial numbers are kept little-endian, as CryptoAPI keeps them: the
// encoding's bytes reversed, a leading zero byte included.
#pragma once

#include "crypto/fwd.h"
#include "crypto/name_info.h"
#include "softcsp/certificate.h"

#include <boost/date_time/posix_time/ptime.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nuvex::orvo::crypto {

class DataSink;

template <class Impl>
class BaseCert : public crtp::Base<Impl> {
public:
    std::vector<char> der() const { return this->impl().der(); }
    void der(DataSink& out) const { this->impl().der(out); }
    std::uint16_t keyUsage() const { return this->impl().keyUsage(); }
    std::optional<std::string_view> subjectKeyIdentifierView() const {
        return this->impl().subjectKeyIdentifierView();
    }
    const char* hashAlgorithmOid() const { return this->impl().hashAlgorithmOid(); }
    std::string getEssIssuerSerialBase64() const { return this->impl().getEssIssuerSerialBase64(); }
    bool checkEssIssuerSerial(const char* der, std::size_t size) const {
        return this->impl().checkEssIssuerSerial(der, size);
    }
    const std::vector<char>& serialNumber() const { return this->impl().serialNumber(); }
    boost::posix_time::ptime notBefore() const { return this->impl().notBefore(); }
    boost::posix_time::ptime notAfter() const { return this->impl().notAfter(); }
    boost::posix_time::ptime privateKeyNotBefore() const { return this->impl().privateKeyNotBefore(); }
    boost::posix_time::ptime privateKeyNotAfter() const { return this->impl().privateKeyNotAfter(); }
    NameInfo subjectNameInfo() const { return this->impl().subjectNameInfo(); }
    NameInfo issuerNameInfo() const { return this->impl().issuerNameInfo(); }
    std::string subjectString() const { return this->impl().subjectString(); }
    void setPrivateKeyInfo(const std::string& containerName, const std::string& providerName,
                           unsigned providerType, unsigned keySpec) const {
        this->impl().setPrivateKeyInfo(containerName, providerName, providerType, keySpec);
    }
    const softcsp::CertContextHandle& context() const { return this->impl().context(); }
    const softcsp::CertInfo& info() const { return this->impl().info(); }

protected:
    BaseCert() = default;
    ~BaseCert() = default;
};

class CapiCert : public BaseCert<CapiCert> {
public:
    // No bytes: crypto::Error 6; bytes that are no DER certificate:
    // crypto::Error 3.
    CapiCert(const char* der, std::size_t size);
    // Another holder of an existing certificate context.
    explicit CapiCert(softcsp::CertContextHandle context);
    ~CapiCert() = default;

    // The encoding, unchanged.
    std::vector<char> der() const;
    void der(DataSink& out) const;

    // The key-usage bits in CryptoAPI's layout (digitalSignature 0x80,
    // nonRepudiation 0x40, ..., decipherOnly 0x8000); 0xFFFF without the
    // extension. A malformed extension: crypto::Error 6.
    std::uint16_t keyUsage() const;
    // The subject key identifier, viewing the certificate's own memory;
    // nothing without the extension; crypto::Error 6 when it is malformed.
    std::optional<std::string_view> subjectKeyIdentifierView() const;
    // The hash that goes with the certificate's key: GOST R 34.11-2012 256 or
    // 512 for GOST 2012 keys, GOST R 34.11-94 for anything else.
    const char* hashAlgorithmOid() const;

    // Base64 of the DER IssuerSerial of CAdES and XAdES naming this
    // certificate.
    std::string getEssIssuerSerialBase64() const;
    // Whether a DER IssuerSerial names this certificate; a malformed one is
    // crypto::Error 6.
    bool checkEssIssuerSerial(const char* der, std::size_t size) const;

    const std::vector<char>& serialNumber() const { return info_->serialNumber; }
    boost::posix_time::ptime notBefore() const;
    boost::posix_time::ptime notAfter() const;
    // The private-key usage period (extension 2.5.29.16: [0] notBefore and
    // [1] notAfter as GeneralizedTime); a bound the extension does not give,
    // or a malformed extension, falls back to the validity period.
    boost::posix_time::ptime privateKeyNotBefore() const;
    boost::posix_time::ptime privateKeyNotAfter() const;
    NameInfo subjectNameInfo() const;
    NameInfo issuerNameInfo() const;
    // The subject in CertNameToStr's OID form ("2.5.4.3=..., 2.5.4.10=...").
    std::string subjectString() const;

    // Binds the certificate to a key container (CryptoAPI's key-provider
    // property); every holder of the context sees it.
    void setPrivateKeyInfo(const std::string& containerName, const std::string& providerName,
                           unsigned providerType, unsigned keySpec) const;

    const softcsp::CertContextHandle& context() const { return context_; }
    const softcsp::CertInfo& info() const { return *info_; }

private:
    softcsp::CertContextHandle context_;
    const softcsp::CertInfo* info_;
};

CertPtr createCapiCert(const std::vector<char>& der);
CertPtr createCapiCert(const char* der, std::size_t size);
// A new holder of the same certificate context.
CertPtr duplicateCert(const CapiCert& certificate);

}  // namespace nuvex::orvo::crypto
