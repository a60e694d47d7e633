/*
 * Checks the on-disk certificate stores and the parser that feeds them. Items go in as DER under a
 * store name and a kind, and storeItems reads them back from the ScopedRoot of the test. The
 * parser test needs no root: it takes raw PEM or DER bytes and returns items with their kind and
 * DER.
 */
#include "softcsp/store.h"

#include "softcsp/testing/test_pki.h"
#include "testing/error_matchers.h"
#include "utils/system_category.h"

#include <gtest/gtest.h>

namespace nuvex::orvo::softcsp {
namespace {

using orvo::testing::ThrowsError;
using testing::pkiFile;

TEST(Stores, AddKeepsOneCopyAndNamesIgnoreCase) {
    testing::ScopedRoot root;
    EXPECT_TRUE(storeItems("ROOT", StoreItem::Certificate).empty());
    EXPECT_TRUE(addStoreItem("ROOT", StoreItem::Certificate, pkiFile("root.cer")));
    // Same bytes under another spelling of the name: the result is false because ROOT and root are
    // one store.
    EXPECT_FALSE(addStoreItem("root", StoreItem::Certificate, pkiFile("root.cer")));
    EXPECT_TRUE(addStoreItem("Root", StoreItem::Certificate, pkiFile("otherroot.cer")));
    EXPECT_TRUE(addStoreItem("ROOT", StoreItem::Crl, pkiFile("ca.crl")));
    auto certificates = storeItems("ROOT", StoreItem::Certificate);
    ASSERT_EQ(certificates.size(), 2u);
    EXPECT_EQ(storeItems("root", StoreItem::Certificate), certificates);  // a stable order
    // Certificates and CRLs of one store are listed apart, so the CRL is not among the two
    // certificates above.
    EXPECT_EQ(storeItems("ROOT", StoreItem::Crl), std::vector<std::vector<char>>{pkiFile("ca.crl")});
    EXPECT_TRUE(storeItems("CA", StoreItem::Certificate).empty());

    // The bytes must decode as the stated kind: a certificate is not accepted as a CRL.
    EXPECT_THAT([&] { addStoreItem("ROOT", StoreItem::Crl, pkiFile("root.cer")); },
                ThrowsError(cryptoCategory(), crypto_codes::kAsn1BadTag));
    EXPECT_THAT([&] { addStoreItem("ROOT", StoreItem::Certificate, {'x'}); },
                ThrowsError(cryptoCategory(), crypto_codes::kAsn1BadTag));
}

TEST(Stores, ParsesPemBundlesAndDer) {
    auto bundle = pkiFile("ca.pem");
    auto crl = pkiFile("ca.crl.pem");
    auto user = pkiFile("user256.pem");
    // Blocks of different kinds may follow one another in one buffer, and the items come out in
    // that order.
    bundle.insert(bundle.end(), crl.begin(), crl.end());
    bundle.insert(bundle.end(), user.begin(), user.end());
    auto items = parseCertificatesAndCrls(bundle);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].kind, StoreItem::Certificate);
    EXPECT_EQ(items[0].der, pkiFile("ca.cer"));
    EXPECT_EQ(items[1].kind, StoreItem::Crl);
    EXPECT_EQ(items[1].der, pkiFile("ca.crl"));
    EXPECT_EQ(items[2].der, pkiFile("user256.cer"));

    // Bare DER has no label to name its kind, so the parser has to tell it from the content.
    EXPECT_EQ(parseCertificatesAndCrls(pkiFile("ca.crl")).at(0).kind, StoreItem::Crl);
    EXPECT_EQ(parseCertificatesAndCrls(pkiFile("ca.cer")).at(0).kind, StoreItem::Certificate);
    EXPECT_THAT([&] { parseCertificatesAndCrls(pkiFile("user256.key")); },
                ThrowsError(cryptoCategory(), crypto_codes::kBadData));
}

}  // namespace
}  // namespace nuvex::orvo::softcsp
