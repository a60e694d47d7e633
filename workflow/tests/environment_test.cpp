/*
 * Checks what a fresh Environment answers for slots nobody has filled, and how it hands out
 * compiled stylesheets. The first test reads the empty slots and expects typed workflow errors or
 * empty values, then stores one internal parameter and reads it back. The second writes a
 * stylesheet into a temporary folder, asks for its transformer twice and runs it, so one transform
 * covers both the cache and the UUID functions.
 */
#include "workflow/environment.h"

#include "crypto/private_key.h"
#include "testing/error_matchers.h"
#include "testing/temp_dir.h"
#include "utils/errors/workflow.h"
#include "xml_document/xslt_transformer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

namespace nuvex::orvo::workflow {
namespace {

using ::nuvex::orvo::testing::ThrowsError;

TEST(EnvironmentTest, EmptySlotsReportWhatIsMissing) {
    Environment environment;
    EXPECT_THAT([&] { environment.cryptoProvider(); },
                ThrowsError(workflow::errorCategory(), workflow::Error::NoCryptoProvider));
    EXPECT_THAT([&] { environment.smevPrivateKey(); },
                ThrowsError(workflow::errorCategory(), workflow::Error::NoSmevPrivateKey));
    EXPECT_THAT([&] { environment.currentPersonPrivateKey(); },
                ThrowsError(workflow::errorCategory(), workflow::Error::NoPersonPrivateKey));
    // Shares its code with currentPersonPrivateKey, so the code alone does not tell a caller which
    // of the two keys was asked for.
    EXPECT_THAT([&] { environment.xsdUnitPersonPrivateKey(); },
                ThrowsError(workflow::errorCategory(), workflow::Error::NoPersonPrivateKey));
    EXPECT_FALSE(environment.hasSmevPrivateKey());
    EXPECT_FALSE(environment.hasCurrentPersonPrivateKey());
    EXPECT_FALSE(environment.internalParam("nope").has_value());
    // std::any_cast matches the stored type exactly, so the value goes in as std::int64_t, the
    // type the cast below names.
    environment.setInternalParam("limit", std::int64_t{5});
    EXPECT_EQ(std::any_cast<std::int64_t>(environment.internalParam("limit")), 5);
}

TEST(EnvironmentTest, StylesheetsAreCompiledOnceWithTheUuidFunctions) {
    ::nuvex::orvo::testing::TempDir dir;
    const auto path = dir / "t.xsl";
    std::ofstream(path) << R"X(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
        xmlns:o="urn:tarvik:nuvex:orvo"><xsl:output method="text"/>
      <xsl:template match="/"><xsl:value-of select="o:generate-random-uuid()"/>|<xsl:value-of
        select="o:generate-random-uuid()"/>|<xsl:value-of select="o:generate-time-based-uuid()"/></xsl:template>
    </xsl:stylesheet>)X";
    Environment environment;
    auto& first = environment.xsltTransformer(path);
    EXPECT_EQ(&environment.xsltTransformer(path), &first);
    auto out = first.transform(std::vector<char>{'<', 'a', '/', '>'});
    const std::string text(out.begin(), out.end());
    // Three UUIDs of 36 characters and two separators make 110. This has to be an ASSERT, because
    // the offsets below index into the text.
    ASSERT_EQ(text.size(), 36u * 3 + 2) << text;
    EXPECT_NE(text.substr(0, 36), text.substr(37, 36));
    // The third UUID starts at 37 + 36 + 1 = 74, and the version digit stands at offset 14 of a
    // UUID's text.
    EXPECT_EQ(text[37 + 36 + 1 + 14], '1');  // version 1
    EXPECT_THROW(environment.xsltTransformer(dir / "missing.xsl"), std::exception);
}

}  // namespace
}  // namespace nuvex::orvo::workflow
