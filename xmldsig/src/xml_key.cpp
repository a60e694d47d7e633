#include "xmldsig/xml_key.h"

#include "crypto/certificate.h"
#include "crypto/private_key.h"
#include "utils/base64.h"
#include "utils/exception.h"
#include "utils/text.h"

#include <stdexcept>

namespace nuvex::orvo::xmldsig {

XmlPrivateKey::XmlPrivateKey(crypto::PrivateKeyPtr key) : key_(std::move(key)) {}

XmlPrivateKey::~XmlPrivateKey() = default;

XSECCryptoKey* XmlPrivateKey::clone() const {
    ORVO_THROW(std::logic_error("not implemented"));
}

XmlPublicKey::XmlPublicKey(std::u16string_view base64Certificate)
    : certificate_(crypto::createCapiCert(fromBase64Fast(toUtf8(base64Certificate)))) {}

XmlPublicKey::XmlPublicKey(crypto::CertPtr certificate) : certificate_(std::move(certificate)) {}

XmlPublicKey::~XmlPublicKey() = default;

XSECCryptoKey* XmlPublicKey::clone() const {
    ORVO_THROW(std::logic_error("not implemented"));
}

}  // namespace nuvex::orvo::xmldsig
