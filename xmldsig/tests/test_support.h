// Test support of the XML signature layer: the libraries started once per
// test program, key containers of the test PKI, and Xerces documents parsed
// from text and written back.
#pragma once

#include "crypto/fwd.h"
#include "softcsp/testing/test_pki.h"
#include "xml_document/xml_string.h"

#include <xercesc/dom/DOM.hpp>

#include <memory>
#include <string>

namespace nuvex::orvo::xmldsig::testing {

// The key containers "container-user256", "-user512" and "-user2001" with PIN
// "1234" under a temporary provider root, whose stores trust the test PKI.
class TestKeys {
public:
    TestKeys();
    crypto::PrivateKeyPtr open(const std::string& user) const;
    crypto::CertPtr certificate(const std::string& user) const;
    const crypto::ProviderPtr& provider() const { return provider_; }
    const std::filesystem::path& folder() const { return root_.path(); }

private:
    softcsp::testing::ScopedRoot root_;
    crypto::ProviderPtr provider_;
};

struct DocumentDeleter {
    void operator()(XERCES_CPP_NAMESPACE::DOMDocument* d) const { d->release(); }
};
using DocumentPtr = std::unique_ptr<XERCES_CPP_NAMESPACE::DOMDocument, DocumentDeleter>;

// Namespace-aware parse without validation; throws std::runtime_error.
DocumentPtr parse(const std::string& xml);
// The document (or a node) as UTF-8 without an XML declaration.
std::string serialize(const XERCES_CPP_NAMESPACE::DOMNode* node);

inline std::u16string w(const std::string& utf8) {
    return fromUtf8(utf8);
}
inline std::string u8(const XMLCh* text) {
    return xml::toUtf8(text);
}

}  // namespace nuvex::orvo::xmldsig::testing
