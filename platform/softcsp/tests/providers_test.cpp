/*
 * Checks how the table of installed providers is stored, validated and searched. Each test works
 * under its own ScopedRoot, and the table passes from saveProviderTable through the providers file
 * in that root to installedProviders and selectProvider. Row order matters, because a lookup by
 * type alone takes the first row of that type.
 */
#include "softcsp/providers.h"

#include "softcsp/testing/test_pki.h"
#include "testing/error_matchers.h"
#include "utils/system_category.h"

#include <gtest/gtest.h>

#include <fstream>

namespace nuvex::orvo::softcsp {
namespace {

using orvo::testing::ThrowsError;
namespace codes = crypto_codes;

TEST(ProviderTable, DefaultTableWithoutFileAndRoundTripThroughFile) {
    testing::ScopedRoot root;
    EXPECT_EQ(installedProviders(), defaultProviderTable());
    ASSERT_EQ(defaultProviderTable().size(), 2u);
    EXPECT_EQ(defaultProviderTable()[0], (ProviderRow{2, "Tarvik Cryptographic Service Provider"}));
    EXPECT_EQ(defaultProviderTable()[1],
              (ProviderRow{75, "Crypto-Pro GOST R 34.10-2001 Cryptographic Service Provider"}));

    std::vector<ProviderRow> rows = {{80, "Второй провайдер"}, {2, "First"}};
    saveProviderTable(rows);
    EXPECT_EQ(installedProviders(), rows);
    // A saved empty table stays empty; the defaults stand in only while no file has been written.
    saveProviderTable({});
    EXPECT_TRUE(installedProviders().empty());
}

TEST(ProviderTable, RefusesBadRowsAndReportsMalformedFiles) {
    testing::ScopedRoot root;
    EXPECT_THAT([] { saveProviderTable({{1, "RSA"}}); }, ThrowsError(cryptoCategory(), codes::kBadProvType));
    EXPECT_THAT(
        [] {
            // A tab parts type from name in the file, so a name must not contain one.
            saveProviderTable({{2, "tab\there"}});
        },
        ThrowsError(cryptoCategory(), codes::kBadData));
    std::ofstream(root.path() / "providers") << "x\tname\n";
    EXPECT_THAT([] { installedProviders(); }, ThrowsError(cryptoCategory(), codes::kBadProvType));
}

// An unknown name and a known name under the wrong type give different codes: Z with 2 is not
// installed, A with 75 does not match. Type 1 is refused as a bad type even though A exists.
TEST(ProviderTable, SelectionRules) {
    testing::ScopedRoot root;
    saveProviderTable({{2, "A"}, {75, "B"}, {75, "C"}});
    struct Case {
        const char* name;
        unsigned type;
        const char* selected;  // null: the call fails with `code`
        int code;
    } cases[] = {
        {"A", 2, "A", 0},
        {"", 75, "B", 0},  // the first row of the type
        {"C", 75, "C", 0},
        {"A", 75, nullptr, codes::kProvTypeNoMatch},
        {"Z", 2, nullptr, codes::kProviderNotInstalled},
        {"", 80, nullptr, codes::kProvTypeNotDefined},
        {"A", 1, nullptr, codes::kBadProvType},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "/" + std::to_string(c.type));
        if (c.selected)
            EXPECT_EQ(selectProvider(c.name, c.type).name, c.selected);
        else
            EXPECT_THAT([&] { selectProvider(c.name, c.type); }, ThrowsError(cryptoCategory(), c.code));
    }
}

}  // namespace
}  // namespace nuvex::orvo::softcsp
