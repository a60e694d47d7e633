/*
 * Checks how the provider is chosen, what it reports about itself and how it draws random bytes.
 * create() without arguments selects from the installed providers by a fixed preference, while the
 * other form wraps a context that is already open. The tests work in a temporary root with its own
 * provider table, and the random source they replace is shared state that has to be put back.
 */
#include "crypto/provider.h"

#include "crypto/error.h"
#include "softcsp/providers.h"
#include "softcsp/random.h"
#include "softcsp/testing/test_pki.h"
#include "testing/error_matchers.h"
#include "utils/exception.h"
#include "utils/system_category.h"

#include <gtest/gtest.h>

namespace nuvex::orvo::crypto {
namespace {

using orvo::testing::ThrowsError;
using softcsp::ProviderRow;

const ProviderRow kFirst{2, "Tarvik Cryptographic Service Provider"};
const ProviderRow kSecond{75, "Crypto-Pro GOST R 34.10-2001 Cryptographic Service Provider"};

TEST(CapiProvider, FirstInstalledRowOfTheTableWins) {
    struct Case {
        // Names the case in failure output through SCOPED_TRACE.
        const char* what;
        std::vector<ProviderRow> installed;
        const ProviderRow* selected;  // null: crypto::Error 7
    } cases[] = {
        {"both installed", {kSecond, kFirst}, &kFirst},
        {"only the second", {kSecond}, &kSecond},
        {"only the first", {kFirst}, &kFirst},
        {"none", {}, nullptr},
        {"others only", {{80, "Another GOST provider"}, {75, "Crypto-Pro"}}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new root for each case keeps one provider table from leaking into the next. The table
        // must be saved before create() reads it.
        softcsp::testing::ScopedRoot root;
        softcsp::saveProviderTable(c.installed);
        if (!c.selected) {
            EXPECT_THAT([] { CapiProvider::create(); },
                        ThrowsError(errorCategory(), Error::ProviderNotFound));
            // Leaves before the code below dereferences selected, which is null in these cases.
            continue;
        }
        auto provider = CapiProvider::create();
        EXPECT_EQ(provider->name(), c.selected->name);
        EXPECT_EQ(provider->type(), c.selected->type);
        EXPECT_STREQ(provider->hashOid(), "1.2.643.7.1.1.2.2");
        EXPECT_EQ(provider->handle()->providerName(), c.selected->name);
    }
}

TEST(CapiProvider, RandomBytesAndTheirFailure) {
    softcsp::testing::ScopedRoot root;
    auto provider = CapiProvider::create();
    std::vector<char> a(32), b(32);
    provider->rand(a.data(), a.size());
    provider->rand(b.data(), b.size());
    // Two draws of 32 bytes coincide with a chance of 1 in 2^256, so equality means the generator
    // repeats itself.
    EXPECT_NE(a, b);

    // A return of 0 reports failure to the caller. The old source is kept because the replacement
    // outlasts this test's objects.
    auto previous = softcsp::setRandomSourceForTesting([](unsigned char*, int) { return 0; });
    try {
        provider->rand(a.data(), a.size());
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.code(), std::error_code(crypto_codes::kFail, cryptoCategory()));
        // Thrown again from the provider's own step, not from inside the layer.
        EXPECT_NE(std::string(throwFunction(e)).find("CapiProvider::rand"), std::string::npos)
            << throwFunction(e);
    }
    // Without this, later tests in the same process would draw from the failing source.
    softcsp::setRandomSourceForTesting(previous);
}

TEST(CapiProvider, OverAnExistingContext) {
    softcsp::testing::ScopedRoot root;
    auto context = softcsp::acquireContext("", "", 75, softcsp::kVerifyContext);
    auto provider = CapiProvider::create(context, "1.2.643.7.1.1.2.3");
    // Name and type are read from the context, which was acquired by type 75, while the hash OID
    // is the one passed in.
    EXPECT_EQ(provider->name(), kSecond.name);
    EXPECT_EQ(provider->type(), 75u);
    EXPECT_STREQ(provider->hashOid(), "1.2.643.7.1.1.2.3");
    // The provider holds the very context it was given and does not open a second one.
    EXPECT_EQ(provider->handle(), context);
}

}  // namespace
}  // namespace nuvex::orvo::crypto
