/*
 * Opens a cryptographic provider, draws random bytes from it, opens private keys for certificates
 * and verifies signatures. getPrivateKey finds the certificate's key, sets the PIN and then makes
 * a test signature, which it checks with verifySignature before the key is handed out. Provider
 * objects come from the create functions, either by trying the known providers or by wrapping a
 * context that is already open.
 */
#include "crypto/provider.h"

#include "capi_call.h"

#include "crypto/certificate.h"
#include "crypto/error.h"
#include "crypto/private_key.h"
#include "softcsp/algorithms.h"
#include "softcsp/oids.h"
#include "utils/system_category.h"

#include <algorithm>

namespace nuvex::orvo::crypto {
namespace {

// The hash value of the test signature made when a key is opened: "dummy"
// padded with zero bytes to the full length of the key's hash.
std::vector<char> testHashValue(const CapiCert& certificate) {
    // An unknown hash OID falls back to 32 bytes. For a 32-byte hash the result is the five
    // letters followed by 27 zero bytes; the terminator of the literal is not copied.
    const softcsp::OidInfo* info = softcsp::findOidInfo(certificate.hashAlgorithmOid());
    std::vector<char> value(info ? softcsp::hashSize(info->algId) : 32, 0);
    const char dummy[] = "dummy";
    std::copy(dummy, dummy + std::min<std::size_t>(5, value.size()), value.begin());
    return value;
}

}  // namespace

// The order is the order of preference: the default constructor takes the first row that can be
// opened.
const std::vector<ProviderTableRow>& providerTable() {
    static const std::vector<ProviderTableRow> rows = {
        {2, "Tarvik Cryptographic Service Provider"},
        {75, "Crypto-Pro GOST R 34.10-2001 Cryptographic Service Provider"},
    };
    return rows;
}

// Tries the rows in turn and stops at the first context acquired. If none opens, the exception
// carries the message of the last failure only.
CapiProvider::CapiProvider() : hashOid_(softcsp::oids::kGostR3411_2012_256) {
    std::string lastFailure;
    for (const auto& row : providerTable()) {
        try {
            handle_ = softcsp::acquireContext("", row.name, row.type, softcsp::kVerifyContext);
            name_ = row.name;
            type_ = row.type;
            return;
        } catch (const Exception& e) {
            lastFailure = e.what();
        }
    }
    ORVO_THROW(Exception(Error::ProviderNotFound) << TagErrorDetails(lastFailure));
}

// Members are initialised in the order the class declares them, not the order written here. name_
// has to be set before context is moved from, and type_ after handle_ is filled.
CapiProvider::CapiProvider(softcsp::ContextHandle context, const char* hashOid)
    : name_(context->providerName()),
      hashOid_(hashOid),
      handle_(std::move(context)),
      type_(handle_->providerType()) {}

ProviderPtr CapiProvider::create() {
    return crtp::makeShared<BaseProvider<CapiProvider>>();
}

ProviderPtr CapiProvider::create(softcsp::ContextHandle context, const char* hashOid) {
    return crtp::makeShared<BaseProvider<CapiProvider>>(std::move(context), hashOid);
}

void CapiProvider::rand(void* buffer, std::size_t size) const {
    CRYPTO_CAPI(handle_->random(buffer, size));
}

PrivateKeyPtr CapiProvider::getPrivateKey(const CertPtr& certificate, const char* pin,
                                          std::size_t pinLength) const {
    if (!certificate) ORVO_THROW(Exception(Error::NoCertificate));
    const CapiCert& cert = certificate->impl();
    // A null PIN counts as empty, whatever length is passed with it.
    std::string_view pinText(pin ? pin : "", pin ? pinLength : 0);

    softcsp::CertificatePrivateKey opened;
    // With a PIN given, the key is acquired silently; without one, the silent flag is left out.
    CRYPTO_CAPI(opened = softcsp::acquireCertificatePrivateKey(
                    *cert.context(), pinText.empty() ? 0 : softcsp::kAcquireSilent));
    softcsp::ContextHandle context = opened.context;
    CRYPTO_CAPI(context->setPin(softcsp::PinKind::Signature, pinText));
    softcsp::KeyHandle key;
    // The PIN is first set for the signature key. If the key cannot be opened that way, the PIN is
    // set for the exchange key and opening is tried once more; a second failure reaches the
    // caller.
    try {
        key = context->userKey(opened.keySpec);
    } catch (const Exception&) {
        CRYPTO_CAPI(context->setPin(softcsp::PinKind::KeyExchange, pinText));
        CRYPTO_CAPI(key = context->userKey(opened.keySpec));
    }
    // The constructor takes over context and key, so neither may be used below this point.
    PrivateKeyPtr privateKey =
        crtp::makeUnique<BasePrivateKey<CapiPrivateKey>>(context, key, opened.keySpec, duplicateCert(cert));

    // The test signature proves the PIN now rather than at the first real
    // signature, and is checked against the certificate so that a container
    // holding another key fails here instead of making bad signatures.
    std::vector<char> testHash = testHashValue(cert);
    std::vector<char> signature;
    CRYPTO_CAPI(signature = privateKey->signHash(testHash));
    bool matches = false;
    // Verification uses the public key from the certificate, imported into this provider's own
    // context and not the container's, so a match ties the container's key to the certificate.
    CRYPTO_CAPI(matches = verifySignature(certificate, signature, testHash));
    if (!matches)
        ORVO_THROW(Exception(crypto_codes::kBadPublicKey, cryptoCategory())
                   << TagErrorDetails("the container's key does not belong to the certificate"));
    return privateKey;
}

// A signature that does not match gives false. A missing certificate or an unknown hash algorithm
// throws, so callers can tell the cases apart.
bool CapiProvider::verifySignature(const CertPtr& certificate, const std::vector<char>& signature,
                                   const std::vector<char>& hashValue) const {
    if (!certificate) ORVO_THROW(Exception(Error::NoCertificate));
    const auto& spki = certificate->info().subjectPublicKeyInfo;
    softcsp::KeyHandle publicKey;
    CRYPTO_CAPI(publicKey = handle_->importPublicKeyInfo(spki.data(), spki.size()));
    const softcsp::OidInfo* info = softcsp::findOidInfo(certificate->hashAlgorithmOid());
    if (!info) ORVO_THROW(Exception(crypto_codes::kUnknownAlgorithm, cryptoCategory()));
    softcsp::HashHandle hash;
    bool valid = false;
    CRYPTO_CAPI(hash = handle_->createHash(info->algId));
    // As in signing, the finished hash value is set directly and no data is hashed here.
    CRYPTO_CAPI(hash->setValue(hashValue.data(), hashValue.size()));
    CRYPTO_CAPI(valid = hash->verify(signature.data(), signature.size(), *publicKey));
    return valid;
}

}  // namespace nuvex::orvo::crypto
