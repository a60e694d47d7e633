// Reading tokens without a signature check: splitting, the header and
// payload rules, the wrapped errors and the time window.
#include "jwt/token.h"

#include "support.h"

#include "testing/error_matchers.h"
#include "utils/errors/pbconvert.h"
#include "utils/utils_error.h"

#include <gtest/gtest.h>

#include <limits>

namespace nuvex::orvo::jwt {
namespace {

using orvo::testing::ThrowsError;
using testing::base64Url;
using testing::ThrowsTokenError;

constexpr char kHeader[] = R"({"typ":"JWT","alg":"HS256"})";

// The window is one hour and lies at a fixed time. That is enough here, because splitting and
// decoding do not look at the clock.
std::string validPayload() {
    return testing::payloadJson(1700000000, 1700003600);
}

TEST(JwtTokenSplit, ExactlyThreePartsAfterOneTrailingDot) {
    // The third part is valid base64url but no real signature; the tests here read tokens without
    // comparing one.
    const std::string h = base64Url(kHeader), p = base64Url(validPayload()), s = "c2ln";
    struct Row {
        std::string text;
        bool accepted;
    };
    // The rows fit one rule: drop a single trailing dot, then the dots must give exactly three
    // parts. "..." becomes ".." and so three empty parts, while ".." becomes "." and so two. A
    // token with two trailing dots keeps one and has four parts.
    const Row rows[] = {
        {h + "." + p + "." + s, true},
        {h + "." + p + "." + s + ".", true},  // one trailing dot adds no part
        {h + "." + p + ".", false},           // the third part is missing
        {h + "." + p + "." + s + "..", false},
        {h + "." + p + "." + s + ".x", false},
        {h + "." + p, false},
        {h, false},
        {"", false},    // one empty part
        {"...", true},  // three empty parts
        {"..", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        // The constructor only splits. That is why three empty parts are accepted here; their
        // content is judged when a part is decoded.
        if (row.accepted)
            EXPECT_NO_THROW(JwtToken{row.text});
        else
            EXPECT_THAT([&] { JwtToken{row.text}; }, ThrowsTokenError("invalid jwt token"));
    }

    // The trailing dot leaves the parts as they were.
    JwtToken dotted(h + "." + p + "." + s + ".");
    dotted.ensureTokenParsed();
    EXPECT_EQ(dotted.payload().pid(), "5c1f4e2a-8d3b-4f6e-9a7c-2b1d0e9f8a7b");

    // Two dots in a row make an empty part, which is no payload.
    JwtToken empty(h + ".." + s);
    EXPECT_NO_THROW(empty.ensureHeaderParsed());
    EXPECT_THAT([&] { empty.ensurePayloadParsed(); },
                ThrowsError(pbConvertCategory(), PbConvertError::JsonParsing));
}

TEST(JwtTokenSplit, ReparsingReplacesDecodedPartsOrChangesNothing) {
    const std::string h = base64Url(kHeader);
    JwtToken token(h + "." + base64Url(validPayload()) + ".c2ln");
    // Decodes the first payload, so that there is an old result which the next parse has to
    // replace.
    token.ensureTokenParsed();
    EXPECT_EQ(token.payload().rol(), "USER");

    const std::string admin = R"({"iss":"CA","pid":"p","rol":"ADMIN","iat":1,"exp":2,"acc":false})";
    const std::string next = h + "." + base64Url(admin) + ".c2ln";
    // After a new parse the payload has to be decoded again before it is read. A leftover of the
    // first decode would still show USER.
    token.parseToken(next.data(), next.size());
    token.ensurePayloadParsed();
    EXPECT_EQ(token.payload().rol(), "ADMIN");

    // Three characters with only two parts. The split must fail before anything is replaced, so
    // the payload decoded earlier can still be read below.
    EXPECT_THAT([&] { token.parseToken("a.b", 3); }, ThrowsTokenError("invalid jwt token"));
    EXPECT_EQ(token.payload().rol(), "ADMIN");
}

TEST(JwtTokenHeader, NeedsTypAndAlgAndNothingElse) {
    struct Row {
        const char* json;
        const char* error;  // null: decodes; "pbconvert": the JSON mapping refuses it
        bool validHeader;
    };
    // Decoding and validity are separate steps. Decoding needs both fields to be present, and an
    // empty string counts as present; isValidHeader then looks at the values. So a typ of "jwt"
    // decodes without error and gives false, while a missing typ throws.
    const Row rows[] = {
        {R"({"typ":"JWT","alg":"HS256"})", nullptr, true},
        {R"({"alg":"HS512","typ":"JWT"})", nullptr, true},
        {"{\"typ\":\"JWT\",\r\n \"alg\":\"HS256\"}", nullptr, true},
        {R"({"typ":"jwt","alg":"HS256"})", nullptr, false},
        {R"({"typ":"","alg":""})", nullptr, false},
        {R"({"typ":"JWT"})", "invalid jwt token", false},
        {R"({"alg":"HS256"})", "invalid jwt token", false},
        {R"({})", "invalid jwt token", false},
        {R"({"typ":"JWT","alg":"HS256","kid":"1"})", "pbconvert", false},
        {R"({"typ":"JWT","alg":256})", "pbconvert", false},
        {R"({"typ":"JWT","alg":"HS256")", "pbconvert", false},
        {R"(["JWT","HS256"])", "pbconvert", false},
        // A UTF-8 sequence cut off by the end of the text: refused, and read
        // no further than the text.
        {"{\"typ\":\"JWT\",\"alg\":\"\xF3", "pbconvert", false},
        {"{\"typ\":\"JWT\",\"alg\":\"HS256\xE2\x82", "pbconvert", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.json);
        JwtToken token(base64Url(row.json) + "." + base64Url(validPayload()) + ".c2ln");
        if (!row.error) {
            // No decode is asked for first: isValidHeader does it on demand.
            EXPECT_EQ(token.isValidHeader(), row.validHeader);
            continue;
        }
        // A failed decode leaves nothing behind: the second call fails alike.
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (std::string(row.error) == "pbconvert")
                EXPECT_THAT([&] { token.ensureHeaderParsed(); },
                            ThrowsError(pbConvertCategory(), PbConvertError::JsonParsing));
            else
                EXPECT_THAT([&] { token.ensureHeaderParsed(); }, ThrowsTokenError(row.error));
        }
        // The callers above the decode step replace its error with their own text, whether it came
        // from the JSON mapping or from the missing field. So isValidHeader returns false only for
        // a header that decodes.
        EXPECT_THAT([&] { token.isValidHeader(); }, ThrowsTokenError("invalid token header format"));
        EXPECT_THAT([&] { token.ensureTokenParsed(); }, ThrowsTokenError("invalid token format"));
    }
}

TEST(JwtTokenPayload, TheIssuerAndTheRequiredClaims) {
    struct Row {
        const char* json;
        const char* error;  // null: accepted; "pbconvert": the JSON mapping refuses it
    };
    // The issuer must be exactly "CA", so other case or a trailing space is refused. The other
    // required claims are checked for presence: "acc":false is accepted and a missing acc is not.
    // The times may be numbers or strings of digits, but not negative or fractional, and a claim
    // the schema lacks is refused by the mapping itself.
    const Row rows[] = {
        {R"({"iss":"CA","pid":"p","rol":"USER","iat":1,"exp":2,"acc":true})", nullptr},
        {R"({"iss":"CA","pid":"p","rol":"USER","iat":"1","exp":"2","acc":false})", nullptr},
        {R"({"iss":"CA","pid":"p","gid":"g","rol":"R","iat":1,"exp":2,"sid":"s","acc":true,"rts":["a"],)"
         R"("crt_ski":"AAE="})",
         nullptr},
        {R"({"pid":"p","rol":"USER","iat":1,"exp":2,"acc":true})", "invalid jwt token"},
        {R"({"iss":"ca","pid":"p","rol":"USER","iat":1,"exp":2,"acc":true})", "invalid jwt token"},
        {R"({"iss":"CA ","pid":"p","rol":"USER","iat":1,"exp":2,"acc":true})", "invalid jwt token"},
        {R"({"iss":"CA","rol":"USER","iat":1,"exp":2,"acc":true})", "invalid jwt token"},
        {R"({"iss":"CA","pid":"p","iat":1,"exp":2,"acc":true})", "invalid jwt token"},
        {R"({"iss":"CA","pid":"p","rol":"USER","exp":2,"acc":true})", "invalid jwt token"},
        {R"({"iss":"CA","pid":"p","rol":"USER","iat":1,"acc":true})", "invalid jwt token"},
        {R"({"iss":"CA","pid":"p","rol":"USER","iat":1,"exp":2})", "invalid jwt token"},
        {R"({"iss":"CA","pid":"p","rol":"USER","iat":1,"exp":2,"acc":true,"nbf":1})", "pbconvert"},
        {R"({"iss":"CA","pid":"p","rol":"USER","iat":1,"exp":2,"acc":true,"aud":"x"})", "pbconvert"},
        {R"({"iss":"CA","pid":"p","rol":"USER","iat":-1,"exp":2,"acc":true})", "pbconvert"},
        {R"({"iss":"CA","pid":"p","rol":"USER","iat":1.5,"exp":2,"acc":true})", "pbconvert"},
        {"not json", "pbconvert"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.json);
        JwtToken token(base64Url(kHeader) + "." + base64Url(row.json) + ".c2ln");
        if (!row.error) {
            token.ensurePayloadParsed();
            EXPECT_EQ(token.payload().iss(), "CA");
            // The accepted rows all use the times 1 and 2, so these checks also show that the
            // string form gives the same numbers.
            EXPECT_EQ(token.payload().iat(), 1u);
            EXPECT_EQ(token.payload().exp(), 2u);
            continue;
        }
        if (std::string(row.error) == "pbconvert")
            EXPECT_THAT([&] { token.ensurePayloadParsed(); },
                        ThrowsError(pbConvertCategory(), PbConvertError::JsonParsing));
        else
            EXPECT_THAT([&] { token.ensurePayloadParsed(); }, ThrowsTokenError(row.error));
        EXPECT_THAT([&] { token.ensureTokenParsed(); }, ThrowsTokenError("invalid token format"));
        // Time 1 with no leeway would lie inside the window of 1 to 2, so a payload that fails to
        // decode must throw here and not simply return false.
        EXPECT_THAT([&] { token.isValidTime(1, 0); }, ThrowsTokenError("invalid token payload format"));
    }
}

TEST(JwtTokenPayload, PartsAreCanonicalBase64Url) {
    const std::string p = base64Url(validPayload());
    const std::string h = base64Url(kHeader);
    JwtToken good(h + "." + p + ".c2ln");
    EXPECT_NO_THROW(good.ensurePayloadParsed());
    // Padding, line breaks and the standard alphabet spell the same bytes
    // otherwise: the base64 error.
    for (const std::string& part :
         {p + "==", p.substr(0, 10) + "\r\n" + p.substr(10), p + "\n", std::string("e30+")}) {
        SCOPED_TRACE(part);
        JwtToken token(h + "." + part + ".c2ln");
        EXPECT_THAT([&] { token.ensurePayloadParsed(); },
                    ThrowsError(utilsCategory(), UtilsError::InvalidBase64));
    }
    // Outside the alphabets the same error reaches a direct caller.
    JwtToken bad(h + ".e30*." + "c2ln");
    EXPECT_THAT([&] { bad.ensurePayloadParsed(); }, ThrowsError(utilsCategory(), UtilsError::InvalidBase64));
    // Header and payload are good here, so the bad third part shows up only when it is decoded.
    // ensureTokenParsed decodes it too and puts its own error in place of the base64 one.
    JwtToken badSignature(h + "." + p + ".c2ln!");
    EXPECT_THAT([&] { badSignature.ensureSignatureDecoded(); },
                ThrowsError(utilsCategory(), UtilsError::InvalidBase64));
    EXPECT_THAT([&] { badSignature.ensureTokenParsed(); }, ThrowsTokenError("invalid token format"));
}

TEST(JwtTokenTime, WindowWithLeewayOnTrueValues) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    struct Row {
        std::uint64_t iat, exp, now, leeway;
        bool valid;
    };
    // A time is valid from iat minus leeway to exp plus leeway, both ends included: with 300
    // seconds around 1000 to 2000 that is 700 to 2300. Neither sum may wrap in 64 bits. For iat
    // 100 the lower bound would be -200, which would wrap to a huge number and refuse time 0; for
    // exp kMax - 100 the upper bound would wrap to 199. The rows next to these hit the limits
    // exactly: 301 - 300 is 1, already later than 0, and kMax - 301 + 300 is one short of kMax.
    const Row rows[] = {
        {1000, 2000, 1500, 0, true},
        {1000, 2000, 1000, 0, true},
        {1000, 2000, 2000, 0, true},
        {1000, 2000, 999, 0, false},
        {1000, 2000, 2001, 0, false},
        {1000, 2000, 2300, 300, true},
        {1000, 2000, 2301, 300, false},
        {1000, 2000, 700, 300, true},
        {1000, 2000, 699, 300, false},
        {100, 2000, 0, 300, true},  // a lower bound below zero is no bound
        {300, 2000, 0, 300, true},
        {301, 2000, 0, 300, false},
        {1000, kMax - 100, kMax, 300, true},  // an upper bound past the range is no bound
        {1000, kMax - 300, kMax, 300, true},
        {1000, kMax - 301, kMax, 300, false},
        {0, kMax, kMax, kMax, true},
        {2000, 1000, 1500, 0, false},  // issued after it expired
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "iat " << row.iat << " exp " << row.exp << " now " << row.now
                                          << " leeway " << row.leeway);
        // The times pass through JSON as numbers, so values near the 64-bit maximum must be read
        // exactly. Reading them as doubles would blur the rows that differ by one.
        JwtToken token(base64Url(kHeader) + "." + base64Url(testing::payloadJson(row.iat, row.exp)) +
                       ".c2ln");
        // The current time is an argument, so the result does not depend on the clock, and the
        // payload is decoded on demand.
        EXPECT_EQ(token.isValidTime(row.now, row.leeway), row.valid);
    }
}

}  // namespace
}  // namespace nuvex::orvo::jwt
