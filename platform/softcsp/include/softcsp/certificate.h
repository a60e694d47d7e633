// Certificates as the provider sees them: a certificate context made from
// DER, with its decoded fields kept in the exact bytes of the encoding, and
// the decoding of X.500 names.
//
// A CertContext is immutable apart from its key-provider property (the key
// container a certificate is bound to), which may be set and read from
// several threads; contexts are shared through CertContextHandle, and a
// copy of the handle is a duplicate of the context, as in CryptoAPI.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct x509_st;

namespace nuvex::orvo::softcsp {

// 100-nanosecond ticks since 1601-01-01 00:00:00 UTC, as a Windows FILETIME.
struct FileTime {
    std::uint64_t ticks = 0;
};

struct CertExtension {
    std::string oid;
    bool critical = false;
    std::vector<char> value;  // the contents of the extnValue OCTET STRING
};

// The key container a certificate is bound to.
struct KeyProvInfo {
    std::string containerName;
    std::string providerName;
    unsigned providerType = 0;
    unsigned flags = 0;
    unsigned keySpec = 0;
};

struct CertInfo {
    int version = 0;  // 0 for v1 ... 2 for v3
    // The serialNumber INTEGER's contents in reverse order (least
    // significant byte first), a leading zero byte included when the
    // encoding has one.
    std::vector<char> serialNumber;
    std::string signatureAlgorithm;
    std::vector<char> issuer;  // the complete encoding of the issuer Name
    FileTime notBefore;
    FileTime notAfter;
    std::vector<char> subject;
    std::string publicKeyAlgorithm;
    std::vector<char> subjectPublicKeyInfo;  // complete encoding
    std::vector<CertExtension> extensions;
};

class CertContext {
public:
    // CertCreateCertificateContext: the bytes must be exactly one DER X.509
    // certificate. Failures: CRYPT_E_ASN1_EOD for no bytes, CRYPT_E_ASN1_BADTAG
    // for anything else OpenSSL rejects (category "crypto").
    static std::shared_ptr<const CertContext> create(const void* der, std::size_t size);

    ~CertContext();
    CertContext(const CertContext&) = delete;
    CertContext& operator=(const CertContext&) = delete;

    const std::vector<char>& encoded() const { return encoded_; }
    const CertInfo& info() const { return info_; }
    // CertFindExtension; null when absent.
    const CertExtension* findExtension(std::string_view oid) const;

    void setKeyProvInfo(const KeyProvInfo& info) const;
    std::optional<KeyProvInfo> keyProvInfo() const;

    // The decoded OpenSSL certificate, owned by the context.
    x509_st* x509() const { return x509_; }

private:
    CertContext() = default;

    std::vector<char> encoded_;
    CertInfo info_;
    x509_st* x509_ = nullptr;
    mutable std::mutex mutex_;
    mutable std::optional<KeyProvInfo> keyProvInfo_;
};

using CertContextHandle = std::shared_ptr<const CertContext>;

// One attribute of an X.500 name.
struct NameAttribute {
    std::string oid;
    unsigned char tag = 0;      // the value's DER tag
    std::vector<char> value;    // the value's contents
    std::vector<char> encoded;  // the value's complete encoding
};
using NameRdn = std::vector<NameAttribute>;

// CryptDecodeObjectEx(X509_NAME): the RDNs in encoding order. A malformed
// name throws CRYPT_E_ASN1_CORRUPT (category "crypto").
std::vector<NameRdn> decodeName(const void* der, std::size_t size);

// CertNameToStr in the OID form: "<oid>=<value>" per attribute, attributes
// of one RDN joined by " + ", RDNs by ", ", in encoding order. A value with a
// leading or trailing space or one of , + = " \n < > # ; is put in double
// quotes, inner quotes doubled. String values are UTF-8 (BMP strings are
// converted); other values are "#" and the hexadecimal of their encoding.
std::string nameToOidString(const void* der, std::size_t size);
// The same in the X.500 form, for people: the attributes they know by name
// as that name (CN, SN, G, T, O, OU, STREET, L, S, C, E and the Russian
// SNILS, OGRN, OGRNIP, INN, INNLE), any other as "OID.<oid>".
std::string nameToX500String(const void* der, std::size_t size);

}  // namespace nuvex::orvo::softcsp
