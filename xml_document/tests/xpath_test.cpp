#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/error_matchers.h"
#include "xml_document/document.h"

namespace nuvex::orvo::xml {
namespace {

using ::nuvex::orvo::testing::ThrowsError;
using ::testing::ElementsAre;

std::shared_ptr<Document> parse(std::string_view text) {
    return std::make_shared<Document>(text.data(), text.size());
}

TEST(XpathTest, Basics) {
    auto document = parse("<r id=\"7\"><a>x</a><a>y</a></r>");
    EXPECT_THAT(document->evaluate("string(/r/a)"), ElementsAre("x"));
    EXPECT_THAT(document->evaluate("boolean(/r/a)"), ElementsAre("true"));
    EXPECT_THAT(document->evaluate("/r/a/text()"), ElementsAre("x", "y"));
    EXPECT_THAT(document->evaluate("/r/a"), ElementsAre("", ""));
    EXPECT_THAT(document->evaluate("/r/attribute::id"), ElementsAre("7"));
}

}  // namespace
}  // namespace nuvex::orvo::xml
