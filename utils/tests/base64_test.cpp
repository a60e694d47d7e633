/*
 * Pins down Base64 in both directions: the standard vectors, how much disorder the decoder
 * tolerates, what it rejects, the line-broken form and the URL alphabet. A randomized test then
 * holds fromBase64 to the result of fromBase64Fast on the same text without line breaks, including
 * whether it fails at all.
 */
#include "utils/base64.h"

#include "testing/error_matchers.h"
#include "utils/exception.h"
#include "utils/utils_error.h"

#include <gtest/gtest.h>

#include <random>

namespace nuvex::orvo {
namespace {

std::string str(const std::vector<char>& v) {
    return std::string(v.begin(), v.end());
}

TEST(Base64, Rfc4648Vectors) {
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(toBase64(std::string_view(plain)), encoded) << plain;
        EXPECT_EQ(str(fromBase64(encoded)), plain) << encoded;
    }
}

TEST(Base64, LenientDecoding) {
    // Padding may be missing or surplus. Inside a group "=" counts as six zero bits: "Y=Jj" is 24,
    // 0, 9, 35, which gives the bytes 0x60, 0x02 and "c". That literal is split because "\x02c"
    // would be read as one hex escape.
    const std::pair<const char*, const char*> cases[] = {
        {"YWJj", "abc"},
        {"YWJj====", "abc"},
        {"YW Jj", "abc"},
        {"YWJj\r\n", "abc"},
        {"\nYW\r\nJj\n", "abc"},
        {"YW\tJj", "abc"},
        {"YW", "a"},
        {"YWI", "ab"},
        {"", ""},
        {"==", ""},
        {"Y=Jj",
         "`\x02"
         "c"},
    };
    for (const auto& [encoded, plain] : cases) EXPECT_EQ(str(fromBase64(encoded)), plain) << encoded;
}

TEST(Base64, InvalidInputFailsWithUtils6) {
    // Covers a character outside the alphabet, a single character left over after whole groups
    // (six bits cannot fill a byte), a byte beyond ASCII, and the two characters of the URL
    // alphabet.
    for (const char* bad : {"YWJj!", "YWJjZ", "Y", "YW\x80J", "YW-J", "YW_J"}) {
        EXPECT_THAT([&] { fromBase64Fast(bad); },
                    testing::ThrowsError(utilsCategory(), UtilsError::InvalidBase64))
            << bad;
    }
}

TEST(Base64, LineBreakForm) {
    const std::string data(100, 'x');
    const std::string lines = toBase64Lines(data.data(), data.size());
    // 100 bytes encode to 136 characters, so one break falls after 76 and 60 follow. Finding the
    // same position from both ends proves that there is no second break and none at the end.
    EXPECT_EQ(lines.find("\r\n"), 76u);
    EXPECT_EQ(lines.rfind("\r\n"), 76u);
    EXPECT_EQ(str(fromBase64(lines)), data);
    EXPECT_EQ(toBase64Lines("abc", 3), "YWJj");
}

// The decoder takes whole groups at once and falls back to one character at a
// time around white space; wherever the breaks and blanks fall, the result is
// that of the text with its line breaks removed first.
TEST(Base64, BreaksAnywhereDecodeAsWithoutThem) {
    // The fixed seed repeats the same 500 texts on each run, so a failure can be reproduced.
    std::mt19937 engine(11);
    for (int round = 0; round < 500; ++round) {
        std::string data(engine() % 40, '\0');
        for (auto& c : data) c = static_cast<char>(engine());
        std::string text = toBase64(data);
        std::string plain;
        for (int k = engine() % 6; k > 0; --k) {
            // An inserted "=" can change the decoded bytes or make the text invalid, so the
            // expected result is computed below rather than taken from `data`.
            const char* insert[] = {"\r\n", "\n", " ", "\t", "="};
            text.insert(engine() % (text.size() + 1), insert[engine() % 5]);
        }
        // Blanks and tabs stay in, because fromBase64Fast has to cope with them itself.
        for (char c : text)
            if (c != '\r' && c != '\n') plain.push_back(c);
        std::vector<char> expected;
        bool expectedFails = false;
        try {
            expected = fromBase64Fast(plain);
        } catch (const Exception&) {
            expectedFails = true;
        }
        if (expectedFails) {
            EXPECT_THROW(fromBase64(text), Exception) << text;
        } else {
            EXPECT_EQ(fromBase64(text), expected) << text;
        }
    }
    // Here the break separates the two padding characters.
    EXPECT_EQ(str(fromBase64("YQ=\r\n=\r\n")), "a");
}

TEST(Base64, UrlForms) {
    // The URL form swaps two characters and drops padding; the way back pads to a multiple of
    // four, so three characters gain one "=" and four gain none.
    EXPECT_EQ(base64ToBase64Url("a+b/c="), "a-b_c");
    EXPECT_EQ(base64UrlToBase64("YWI"), "YWI=");
    EXPECT_EQ(base64UrlToBase64("YWJj"), "YWJj");
    EXPECT_EQ(base64UrlToBase64("a-b_"), "a+b/");
}

TEST(Base64, TrimLineBreaksReturnsViewWhenNothingInside) {
    std::string storage;
    const std::string text = "\r\nabc\n";
    const std::string_view v = trimLineBreaks(text, storage);
    EXPECT_EQ(v, "abc");
    // Comparing addresses shows that the view points into `text`, past the leading CR LF, and that
    // nothing was copied. "ab" in the next case is not contiguous in its input, so it needs
    // `storage`.
    EXPECT_EQ(v.data(), text.data() + 2);
    EXPECT_EQ(trimLineBreaks("a\r\nb", storage), "ab");
}

}  // namespace
}  // namespace nuvex::orvo
