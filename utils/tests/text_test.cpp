/*
 * Tests the conversions between UTF-8, UTF-16 and the code pages, then splitting and ASCII case
 * folding. Conversions are checked against fixed bytes as well as by round trip, since two
 * matching mistakes would cancel out in a round trip. Ill-formed input is expected to give
 * replacement characters rather than a failure.
 */
#include "utils/text.h"

#include <gtest/gtest.h>

namespace nuvex::orvo {
namespace {

// Includes "ё" and "Ё", which lie outside the main runs of Russian letters in code pages 1251 and
// 866.
const std::string kRussian = "Съешь же ещё этих мягких французских булок, да выпей чаю. Ёё";

TEST(Text, Utf8Utf16RoundTrip) {
    const std::u16string wide = fromUtf8(kRussian);
    // The size counts UTF-16 units, not bytes: a Russian letter is one unit here but two bytes in
    // kRussian.
    EXPECT_EQ(wide.size(), 60u);
    EXPECT_EQ(wide[0], u'С');
    EXPECT_EQ(toUtf8(wide), kRussian);
    const std::string astral = "\xF0\x9F\x98\x80";  // U+1F600, a surrogate pair
    EXPECT_EQ(fromUtf8(astral), u"\U0001F600");
    EXPECT_EQ(toUtf8(u"\U0001F600"), astral);
}

TEST(Text, EmptyAndIllFormed) {
    EXPECT_EQ(toUtf8(std::u16string_view()), "");
    EXPECT_EQ(fromAnsi(""), u"");
    EXPECT_EQ(fromUtf8(""), u"");
    // The literal is split because "b" is a hexadecimal digit and would otherwise become part of
    // the \xFF escape.
    EXPECT_EQ(fromUtf8("a\xFF"
                       "b"),
              u"a\uFFFDb");
    // Neither byte can belong to a valid sequence, so each is replaced separately. The next input
    // is a valid beginning cut short, and gives one replacement for both bytes.
    EXPECT_EQ(fromUtf8("\xC0\xAF"), u"\uFFFD\uFFFD");  // overlong
    EXPECT_EQ(fromUtf8("\xE0\xA4"), u"\uFFFD");        // truncated
    // A high surrogate with no low one after it has no UTF-8 form, so U+FFFD stands in its place.
    // The array has no terminator, hence the explicit length.
    const char16_t lone[] = {u'a', 0xD800, u'b'};
    EXPECT_EQ(toUtf8(lone, 3),
              "a\xEF\xBF\xBD"
              "b");
}

TEST(Text, CodePages) {
    struct Case {
        unsigned codePage;
        std::string bytes;  // "Привет" in that code page
    };
    const Case cases[] = {
        {kCodePage1251, "\xCF\xF0\xE8\xE2\xE5\xF2"},
        {kCodePage866, "\x8F\xE0\xA8\xA2\xA5\xE2"},
        {kCodePageUtf8, "Привет"},
        {kCodePageAnsi, "Привет"},
    };
    // Each row runs in both directions, through UTF-16 and directly to and from UTF-8.
    for (const auto& c : cases) {
        EXPECT_EQ(toWide(c.codePage, c.bytes), u"Привет") << c.codePage;
        EXPECT_EQ(fromWide(c.codePage, u"Привет"), c.bytes) << c.codePage;
        EXPECT_EQ(codePageToUtf8(c.codePage, c.bytes), "Привет") << c.codePage;
        EXPECT_EQ(utf8ToCodePage(c.codePage, "Привет"), c.bytes) << c.codePage;
    }
    EXPECT_EQ(codePageToUtf8(kCodePage1251, utf8ToCodePage(kCodePage1251, kRussian)), kRussian);
    EXPECT_EQ(codePageToUtf8(kCodePage866, utf8ToCodePage(kCodePage866, kRussian)), kRussian);
    // A character the code page lacks becomes "?".
    EXPECT_EQ(utf8ToCodePage(kCodePage1251,
                             "a\xE2\x82\xAC"
                             "b"),
              "a\x88"
              "b");  // euro exists
    EXPECT_EQ(utf8ToCodePage(kCodePage866,
                             "a\xE2\x82\xAC"
                             "b"),
              "a?b");
}

TEST(Text, SplitAtChar) {
    using V = std::vector<std::string_view>;
    EXPECT_EQ(splitAtChar("a.b", '.'), (V{"a", "b"}));
    EXPECT_EQ(splitAtChar("a..b", '.'), (V{"a", "", "b"}));
    // Only a trailing separator adds no empty part; leading and doubled ones do, and empty input
    // still gives one empty part.
    EXPECT_EQ(splitAtChar("a.", '.'), (V{"a"}));
    EXPECT_EQ(splitAtChar("", '.'), (V{""}));
    EXPECT_EQ(splitAtChar(".a", '.'), (V{"", "a"}));
}

TEST(Text, EqualsIgnoringAsciiCase) {
    EXPECT_TRUE(equalsIgnoringAsciiCase("Location", "location"));
    EXPECT_TRUE(equalsIgnoringAsciiCase("WINDOWS-1251", "windows-1251"));
    EXPECT_TRUE(equalsIgnoringAsciiCase("", ""));
    EXPECT_FALSE(equalsIgnoringAsciiCase("Locations", "location"));
    EXPECT_FALSE(equalsIgnoringAsciiCase("locatio", "location"));
    // Only ASCII letters fold: "Ё" stays apart from "ё".
    EXPECT_FALSE(equalsIgnoringAsciiCase("\xD0\x81", "\xD1\x91"));
}

}  // namespace
}  // namespace nuvex::orvo
