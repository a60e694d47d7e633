// The inputs and outputs of the XML signing and checking operations, the
// checking of every signature below an element, and the Russian text that
// users see for the results.
//
// Stateless functions; a document and its records belong to the calling
// thread.
#pragma once

#include "crypto/cert_validator.h"
#include "crypto/data_source.h"
#include "crypto/fwd.h"
#include "xml_document/document.h"
#include "xmldsig/records.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace nuvex::orvo::xml::crypto {

// Alternatives in this order: a parsed document, or bytes to parse.
using XmlInput = std::variant<std::shared_ptr<Document>, orvo::crypto::DataSource>;
// Alternatives in this order: the caller's document pointer that receives
// the document, or printed bytes. A null pointer is no output at all.
using XmlOutput = std::variant<std::shared_ptr<Document>*, orvo::crypto::DataSink>;

struct XmlDataParams {
    bool xmlDeclaration = true;
    std::optional<std::string> encoding;  // absent: UTF-8
    XmlInput input;
    XmlOutput output;
};

// One checked signature.
//
// `certificate` is the check of the signer certificate: made by
// verifyXmlSignatures and its kin with the validator they are given
// (defaultSignerCheck unless the caller names another), absent when the
// caller passes none. A signature whose signer was not checked is never
// verified: a correct value only says that the holder of some key signed.
struct XmlSignatureCheck {
    std::optional<std::string> id;  // the Id of ds:Signature, when not empty
    std::int32_t kind = 0;          // 0 XMLDSig, 1 WS-Security
    std::string path;               // Element::path of ds:Signature
    xmldsig::XmlSignatureVerification verification;
    std::optional<orvo::crypto::CertValidationResult> certificate;
};

// The verdict on one checked signature.
enum class SignatureStatus {
    Valid,             // value, every reference and the signer certificate hold
    Invalid,           // the value, a reference or the signer certificate fails
    SignerNotChecked,  // value and references hold; the signer was not checked
};

// The signer check that the verifying functions make unless told otherwise:
// the certificate's validity period at the time of the check and its chain
// of trust (local stores, revocation of the chain without the root).
const orvo::crypto::CertValidator& defaultSignerCheck();

// The input as a document; bytes are parsed (malformed XML: "xml" error 1),
// a file as it is read, never whole in memory (one that does not open or
// read: "xml" error 1 naming it). An empty document pointer: error 1.
std::shared_ptr<Document> readData(const XmlInput& input);
// Delivers the document to the output. A file is replaced only once the new
// one is completely written (a temporary file beside it is renamed over
// it), so a failure leaves the old file as it was; an existing file that
// cannot be replaced is error 1 naming the path.
void writeData(XmlDataParams& params, const std::shared_ptr<Document>& document);

// Every ds:Signature below `parent`, checked in document order, the signer
// certificate of each with `signerCheck` (none when null).
std::vector<XmlSignatureCheck> verifyXmlSignatures(
    const orvo::crypto::ProviderPtr& provider, const std::shared_ptr<Document>& document,
    const Element& parent, const orvo::crypto::CertValidator* signerCheck = &defaultSignerCheck());
std::vector<XmlSignatureCheck> verifyWsSecuritySignatures(
    const orvo::crypto::ProviderPtr& provider, const std::shared_ptr<Document>& document,
    const Element& parent, const orvo::crypto::CertValidator* signerCheck = &defaultSignerCheck());
// The signatures below every element of that name below the document element.
std::vector<XmlSignatureCheck> verifyXmlSignaturesIn(
    const orvo::crypto::ProviderPtr& provider, const XmlInput& input, const std::string& namespaceUri,
    const std::string& localName, const orvo::crypto::CertValidator* signerCheck = &defaultSignerCheck());
std::vector<XmlSignatureCheck> verifyWsSecuritySignaturesIn(
    const orvo::crypto::ProviderPtr& provider, const XmlInput& input, const std::string& namespaceUri,
    const std::string& localName, const orvo::crypto::CertValidator* signerCheck = &defaultSignerCheck());

SignatureStatus signatureStatus(const XmlSignatureCheck& check);
// True only for SignatureStatus::Valid.
bool isSignatureVerified(const XmlSignatureCheck& check);
// The verdict in words: "XML-подпись верна" only when every record is
// valid; a record whose signer was not checked reads "Подпись <path>:
// подпись математически верна, подписант не проверен".
std::string verificationResultText(const std::vector<XmlSignatureCheck>& checks);
// The texts of the set trust-status bits, in the table's order, joined by
// "; ".
std::string chainStatusText(std::uint32_t bits);

}  // namespace nuvex::orvo::xml::crypto
