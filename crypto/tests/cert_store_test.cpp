/*
 * Checks that revocation lists can be loaded in several encodings and that a certificate store
 * lists its contents in a fixed order without repeats. Fixture files are read as byte vectors,
 * wrapped in a DataSource, added to a store and read back as a variant of certificate or CRL.
 * Whatever form went in, the DER that comes out is compared with the binary file. Bad input is
 * recognised by its error code.
 */
#include "crypto/cert_store.h"

#include "crypto/data_source.h"
#include "crypto/error.h"
#include "softcsp/testing/test_pki.h"
#include "testing/error_matchers.h"

#include <gtest/gtest.h>

#include <string>

namespace nuvex::orvo::crypto {
namespace {

using orvo::testing::ThrowsError;
using softcsp::testing::pkiFile;

std::vector<char> bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

// The Base64 body of a PEM file, without its armour lines.
std::string bareBase64(const std::vector<char>& pem) {
    std::string text(pem.begin(), pem.end());
    // Expects a single PEM block: the body starts after the first line break and ends at the
    // closing line. Its inner line breaks are kept, so the bare form is still wrapped Base64.
    auto begin = text.find('\n') + 1;
    auto end = text.find("-----END");
    return text.substr(begin, end - begin);
}

TEST(CapiCrl, CreationErrors) {
    EXPECT_EQ(createCapiCrl(pkiFile("ca.crl"))->der(), pkiFile("ca.crl"));
    // Two failures are told apart: nothing to decode at all, and sound DER that is a certificate
    // instead of a CRL.
    EXPECT_THAT([] { createCapiCrl(std::vector<char>{}); },
                ThrowsError(errorCategory(), Error::UnrecognizedData));
    EXPECT_THAT([] { createCapiCrl(pkiFile("ca.cer")); }, ThrowsError(errorCategory(), Error::InvalidCrlDer));
}

TEST(CapiCertStore, AddsCrlsInEveryFormAndListsCertificatesFirst) {
    auto pem = pkiFile("ca.crl.pem");
    auto bare = bytesOf(bareBase64(pem));
    auto der = pkiFile("ca.crl");
    auto rootCrl = pkiFile("root.crl");
    struct Case {
        const char* name;
        const std::vector<char>* bytes;
    } cases[] = {{"PEM", &pem}, {"bare Base64", &bare}, {"DER", &der}};
    // A fresh store per form, so that the repeat check cannot hide a form that failed to load.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CapiCertStore store;
        store.addCrl(DataSource(*c.bytes));
        auto contents = store.contents();
        ASSERT_EQ(contents.size(), 1u);
        EXPECT_EQ(std::get<CrlPtr>(contents[0])->der(), der);
    }

    auto store = createCapiCertStore();
    // The factory returns the general store interface, while adding needs the concrete class.
    auto& capi = static_cast<CapiCertStore&>(*store);
    // Six additions leave four items. The CRL goes in first yet is listed after the certificates;
    // within each kind the order of addition holds. The repeated user certificate and the PEM copy
    // of ca.crl are dropped because their content is already there.
    capi.addCrl(DataSource(rootCrl));
    capi.addCert(createCapiCert(pkiFile("user256.cer"))->impl());
    capi.addCert(createCapiCert(pkiFile("user256.cer"))->impl());
    capi.addCert(createCapiCert(pkiFile("ca.cer"))->impl());
    capi.addCrl(DataSource(der));
    capi.addCrl(DataSource(pem));
    auto contents = store->contents();
    ASSERT_EQ(contents.size(), 4u);
    EXPECT_EQ(std::get<CertPtr>(contents[0])->der(), pkiFile("user256.cer"));
    EXPECT_EQ(std::get<CertPtr>(contents[1])->der(), pkiFile("ca.cer"));
    EXPECT_EQ(std::get<CrlPtr>(contents[2])->der(), rootCrl);
    EXPECT_EQ(std::get<CrlPtr>(contents[3])->der(), der);
    // From here on capi refers to a destroyed object and must not be used.
    store.reset();
    EXPECT_EQ(std::get<CertPtr>(contents[1])->der(), pkiFile("ca.cer"));  // items outlive the store

    CapiCertStore bad;
    auto certificate = pkiFile("ca.cer");
    EXPECT_THAT([&] { bad.addCrl(DataSource(certificate)); },
                ThrowsError(errorCategory(), Error::InvalidCrlDer));
    std::vector<char> none;
    EXPECT_THAT([&] { bad.addCrl(DataSource(none)); }, ThrowsError(errorCategory(), Error::UnrecognizedData));
}

}  // namespace
}  // namespace nuvex::orvo::crypto
