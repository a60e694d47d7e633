// Signing with JwtBuilder and verifying with JwtCheck, and the tokens a check
// must refuse: another key, "none", a switched algorithm, tampered parts,
// times outside the window.
#include "jwt/check.h"

#include "support.h"

#include "crypto/provider.h"
#include "jwt/builder.h"
#include "jwt/hmac.h"
#include "pbconvert/json.h"
#include "softcsp/testing/test_pki.h"

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <limits>

namespace nuvex::orvo::jwt {
namespace {

using testing::base64Url;
using testing::fromBase64Url;
using testing::ThrowsTokenError;
using testing::tokenWithSignature;

// base64url(header) "." base64url(payload) "." base64url(HMAC under `alg`).
std::string signedToken(std::string_view headerJson, std::string_view payloadJson, const std::string& alg,
                        const crypto::SecureBytes& key, const crypto::ProviderPtr& provider = nullptr) {
    // The header text and the HMAC's algorithm are separate arguments, so a test can correctly
    // sign a header that is faulty or names no algorithm at all. The HMAC runs over the encoded
    // parts, as in JwtBuilder::sign.
    const std::string header = base64Url(headerJson);
    const std::string payload = base64Url(payloadJson);
    const crypto::SecureBytes code = calcHmac(alg, key, provider, header, payload);
    return header + "." + payload + "." + base64Url(std::string_view(code.data(), code.size()));
}

// Member order and the missing spaces matter: one test compares this text byte for byte with the
// header the builder writes.
constexpr char kHs256Header[] = R"({"typ":"JWT","alg":"HS256"})";
// Lies between the offsets of the time rows below: 100 seconds outside the window still passes,
// 1000 does not.
constexpr std::uint64_t kLeeway = 300;

// Gives each test a fresh provider, two unrelated random keys and one reading of the clock. Tests
// sign with key_ and use otherKey_ where a signature has to be well formed but wrong.
class Tokens : public ::testing::Test {
protected:
    // iat and exp stay unset here, since sign fills them in.
    JwtBuilder localToken() {
        JwtBuilder builder;
        builder.header().set_typ("JWT");
        auto& p = builder.payload();
        p.set_iss("CA");
        p.set_pid("5c1f4e2a-8d3b-4f6e-9a7c-2b1d0e9f8a7b");
        p.set_gid("9e8d7c6b-5a49-4382-b1a0-f9e8d7c6b5a4");
        p.set_rol("USER");
        p.set_sid("0f9e8d7c-6b5a-4938-8271-605f4e3d2c1b");
        p.set_acc(true);
        return builder;
    }

    // Issued a little in the past and good for an hour, so the token would pass even without
    // leeway and a refusal has to come from whatever else the test changed.
    std::string validPayload() const { return testing::payloadJson(now_ - 10, now_ + 3600); }

    // Members are initialised in the order declared: provider_ has to stand before the keys, whose
    // initialisers use it, and root_ outlives them all.
    softcsp::testing::ScopedRoot root_;
    crypto::ProviderPtr provider_ = crypto::CapiProvider::create();
    crypto::SecureBytes key_ = crypto::randomSecureBytes(32, provider_);
    crypto::SecureBytes otherKey_ = crypto::randomSecureBytes(32, provider_);
    std::uint64_t now_ = testing::now();
};

// The round trip for each supported algorithm, the GOST one included, which is why the provider is
// passed throughout.
TEST_F(Tokens, SignedByTheBuilderPassTheCheck) {
    for (const char* alg : {"HS256", "HS384", "HS512", "HGOSTR34112012-256"}) {
        SCOPED_TRACE(alg);
        JwtBuilder builder = localToken();
        const crypto::SecureString token = builder.sign(alg, key_, 360000000, provider_);
        EXPECT_EQ(token.provider(), provider_);

        JwtCheck check(token.value(), alg, key_, provider_, kLeeway);
        EXPECT_EQ(check.header().alg(), alg);
        EXPECT_EQ(check.payload().sid(), "0f9e8d7c-6b5a-4938-8271-605f4e3d2c1b");
        // Exact equality holds because sign reads the clock once and derives both times from that
        // reading.
        EXPECT_EQ(check.payload().exp(), check.payload().iat() + 360000000);
        // The subtraction is unsigned, so an iat before now_ would wrap to a huge number and fail
        // as well: one comparison holds iat between now_ and now_ + 5.
        EXPECT_LE(check.payload().iat() - now_, 5u);

        // Form, header and algorithm are all right here, so isValidSignature returns false instead
        // of throwing, and the caller sees "invalid signature" rather than the signature format
        // error.
        EXPECT_THAT([&] { JwtCheck(token.value(), alg, otherKey_, provider_, kLeeway); },
                    ThrowsTokenError("invalid signature"));
    }
}

TEST_F(Tokens, BuilderWritesCompactJsonWithoutPadding) {
    JwtBuilder builder = localToken();
    builder.payload().set_iat(1);  // overwritten by sign
    const std::string token = builder.sign("HS256", key_, 60, nullptr).value();
    const auto firstDot = token.find('.');
    const auto secondDot = token.find('.', firstDot + 1);
    EXPECT_EQ(fromBase64Url(token.substr(0, firstDot)), kHs256Header);
    // The payload's member order is the JSON printer's; what it says is the
    // builder's payload, times included.
    JwtPayload payload;
    jsonToProtobuf3(fromBase64Url(token.substr(firstDot + 1, secondDot - firstDot - 1)), payload);
    // sign writes the times into the builder's own payload, so after the call that payload is the
    // full expected value and not just what localToken set.
    EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(payload, builder.payload()))
        << payload.DebugString();
    EXPECT_EQ(payload.exp(), payload.iat() + 60);
    EXPECT_EQ(token.find_first_of("=+/"), std::string::npos);
    // 256 bits at six a character fill 42 characters and leave four bits for a 43rd; with padding
    // it would be 44.
    EXPECT_EQ(token.substr(secondDot + 1).size(), 43u);  // 32 bytes, unpadded
}

TEST_F(Tokens, BuilderRefusesWhatItCannotSign) {
    // The refusal comes from calcHmac, which matches names exactly. A provider is given, so its
    // absence cannot be the cause.
    for (const char* alg : {"none", "", "hs256", "RS256"}) {
        SCOPED_TRACE(alg);
        JwtBuilder builder = localToken();
        EXPECT_THAT([&] { builder.sign(alg, key_, 60, provider_); },
                    ThrowsTokenError(std::string("unsuported algorithm: ") + alg));
    }
    JwtBuilder builder = localToken();
    EXPECT_THAT([&] { builder.sign("HGOSTR34112012-256", key_, 60, nullptr); },
                ThrowsTokenError("need crypto provider for calc gost hmac"));
}

// Covers the upper end twice. sign caps exp at the largest value instead of wrapping. isValidTime
// then has to treat exp + leeway as unbounded: the plain sum would wrap to 299 and the token would
// count as long expired.
TEST_F(Tokens, LifetimePastTheRangeEndsAtTheLastSecond) {
    JwtBuilder builder = localToken();
    const auto token = builder.sign("HS256", key_, std::numeric_limits<std::uint64_t>::max(), nullptr);
    JwtCheck check(token.value(), kHs256, key_, nullptr, kLeeway);
    EXPECT_EQ(check.payload().exp(), std::numeric_limits<std::uint64_t>::max());
}

// One table of tokens checked as HS256, where the expected text shows which step refused. "invalid
// jwt token" is the split, "invalid token format" the decoding, "invalid token signature format"
// the algorithm, and "invalid signature" the HMAC comparison. A row that starts failing with
// another text has been caught by a different rule than the one it is there for.
TEST_F(Tokens, CheckRefusesForgedAndMalformedTokens) {
    const std::string payload = validPayload();
    const std::string good = signedToken(kHs256Header, payload, "HS256", key_);
    // The text after the last dot, reused to put a genuine signature under a changed header or
    // payload.
    const std::string goodSignature = good.substr(good.rfind('.') + 1);
    const auto code = calcHmac("HS256", key_, nullptr, base64Url(kHs256Header), base64Url(payload));
    // 31 correct bytes in a clean encoding of 42 characters: every byte present matches, so only
    // the size comparison in isValidSignature can refuse it.
    const std::string shortSignature = base64Url(std::string_view(code.data(), code.size() - 1));

    struct Row {
        const char* name;
        std::string token;
        const char* error;  // null: passes
    };
    // The rows that switch alg stop at the comparison with the expected name, before any HMAC is
    // computed, so the GOST row fails the same way as the others and not for want of a provider.
    // The re-encoded header still names HS256 and gets past that point; its text differs, so the
    // HMAC does too. "AA" is a canonical spelling of one zero byte and fails on size alone. The
    // lower-case issuer is refused while decoding, before its old times are looked at.
    const Row rows[] = {
        {"good", good, nullptr},
        {"one trailing dot", good + ".", nullptr},
        // Other spellings of the same bytes are other tokens.
        {"padded signature", good + "=", "invalid token format"},
        {"line break in the signature",
         good.substr(0, good.size() - 10) + "\r\n" + good.substr(good.size() - 10), "invalid token format"},
        {"other key", signedToken(kHs256Header, payload, "HS256", otherKey_), "invalid signature"},
        // An empty third part ends the text in a dot: two parts.
        {"alg none, no signature", tokenWithSignature(R"({"typ":"JWT","alg":"none"})", payload, ""),
         "invalid jwt token"},
        {"alg none, the real signature",
         tokenWithSignature(R"({"typ":"JWT","alg":"none"})", payload, goodSignature),
         "invalid token signature format"},
        {"alg switched to HS512",
         tokenWithSignature(R"({"typ":"JWT","alg":"HS512"})", payload, goodSignature),
         "invalid token signature format"},
        {"alg switched to GOST, no provider",
         tokenWithSignature(R"({"typ":"JWT","alg":"HGOSTR34112012-256"})", payload, goodSignature),
         "invalid token signature format"},
        {"alg in lower case", tokenWithSignature(R"({"typ":"JWT","alg":"hs256"})", payload, goodSignature),
         "invalid token signature format"},
        {"alg empty", tokenWithSignature(R"({"typ":"JWT","alg":""})", payload, goodSignature),
         "invalid token signature format"},
        {"alg unknown", tokenWithSignature(R"({"typ":"JWT","alg":"RS256"})", payload, goodSignature),
         "invalid token signature format"},
        {"header re-encoded, same signature",
         tokenWithSignature(R"({"alg":"HS256","typ":"JWT"})", payload, goodSignature), "invalid signature"},
        {"payload tampered",
         tokenWithSignature(kHs256Header, testing::payloadJson(now_ - 10, now_ + 7200), goodSignature),
         "invalid signature"},
        {"signature a byte short", tokenWithSignature(kHs256Header, payload, shortSignature),
         "invalid signature"},
        {"signature empty", tokenWithSignature(kHs256Header, payload, ""), "invalid jwt token"},
        {"signature of one zero byte", tokenWithSignature(kHs256Header, payload, "AA"), "invalid signature"},
        {"signature with a bad character", tokenWithSignature(kHs256Header, payload, goodSignature + "!"),
         "invalid token format"},
        {"typ in lower case", signedToken(R"({"typ":"jwt","alg":"HS256"})", payload, "HS256", key_),
         "invalid header"},
        {"header without alg", signedToken(R"({"typ":"JWT"})", payload, "HS256", key_),
         "invalid token format"},
        {"header with a key id",
         signedToken(R"({"typ":"JWT","alg":"HS256","kid":"1"})", payload, "HS256", key_),
         "invalid token format"},
        {"issuer in lower case",
         signedToken(kHs256Header, R"({"iss":"ca","pid":"p","rol":"USER","iat":1,"exp":2,"acc":true})",
                     "HS256", key_),
         "invalid token format"},
        {"four parts", good + ".x", "invalid jwt token"},
        {"two parts", good.substr(0, good.rfind('.') + 1), "invalid jwt token"},
        {"expired long ago",
         signedToken(kHs256Header, testing::payloadJson(now_ - 7200, now_ - 1000), "HS256", key_),
         "invalid time"},
        {"expired within the leeway",
         signedToken(kHs256Header, testing::payloadJson(now_ - 7200, now_ - 100), "HS256", key_), nullptr},
        {"issued in the future",
         signedToken(kHs256Header, testing::payloadJson(now_ + 1000, now_ + 7200), "HS256", key_),
         "invalid time"},
        {"issued within the leeway ahead",
         signedToken(kHs256Header, testing::payloadJson(now_ + 100, now_ + 7200), "HS256", key_), nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The constructor does the whole check, so building a temporary is enough and nothing is
        // read from it.
        if (row.error)
            EXPECT_THAT([&] { JwtCheck(row.token, kHs256, key_, nullptr, kLeeway); },
                        ThrowsTokenError(row.error));
        else
            EXPECT_NO_THROW(JwtCheck(row.token, kHs256, key_, nullptr, kLeeway));
    }
}

// Runs all nine pairs of signing and expected algorithm. The three equal ones pass; the other six
// fail although key and signature are right for the algorithm the header names.
TEST_F(Tokens, AlgorithmIsTheConfiguredOne) {
    // A token made with one HMAC under the key passes only where that HMAC
    // is the one expected.
    const std::string payload = validPayload();
    for (const char* made : {"HS256", "HS384", "HS512"}) {
        // The header names the algorithm really used, so the token is consistent in itself and
        // only the verifier's expectation can refuse it.
        const std::string token =
            signedToken(std::string(R"({"typ":"JWT","alg":")") + made + "\"}", payload, made, key_);
        for (const char* expected : {"HS256", "HS384", "HS512"}) {
            SCOPED_TRACE(std::string(made) + " checked as " + expected);
            if (std::string(made) == expected)
                EXPECT_NO_THROW(JwtCheck(token, expected, key_, nullptr, kLeeway));
            else
                EXPECT_THAT([&] { JwtCheck(token, expected, key_, nullptr, kLeeway); },
                            ThrowsTokenError("invalid token signature format"));
        }
    }
}

// base64url of a text whose last character carries a set unused bit: the
// same bytes under another spelling.
std::string withLooseBits(std::string part) {
    // Listed in order of value, so a character's index is the six bits it stands for.
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    char& last = part.back();
    // Setting the lowest bit changes no decoded byte only where that bit is unused, that is, where
    // the length modulo 4 is 2 or 3. A header whose JSON ends in "}" as a lone last byte ends in
    // Q, value 16, which becomes R, value 17. The part must not be empty, and its last character
    // must come from the table.
    last = alphabet[alphabet.find(last) | 1];
    return part;
}

// Signed over the parts exactly as given, so only their spelling is wrong.
std::string signedParts(const std::string& header, const std::string& payload,
                        const crypto::SecureBytes& key) {
    const crypto::SecureBytes code = calcHmac("HS256", key, nullptr, header, payload);
    return header + "." + payload + "." + base64Url(std::string_view(code.data(), code.size()));
}

// Each row carries an HMAC that is right for its own text, so the signature cannot be what refuses
// it. The refusal has to come from ensureTokenParsed, which runs first and gives every failure the
// same text.
TEST_F(Tokens, NonCanonicalPartsAndForbiddenJsonAreRefused) {
    const std::string payload = validPayload();
    // The space after the comma is deliberate: it makes the JSON 28 bytes, one more than a
    // multiple of three, and so 38 characters. Without it the 27 bytes would fill 36 characters
    // with no unused bits to set.
    const std::string header = base64Url(R"({"typ":"JWT", "alg":"HS256"})");
    const std::string body = base64Url(payload);
    ASSERT_EQ(header.size() % 4, 2u);  // room for a loose bit and for padding
    // Begins with the bare iat number and leaves its name to the rows, so that one of them can put
    // a 0 directly in front of the digits.
    const std::string times = std::to_string(now_ - 10) + R"(,"exp":)" + std::to_string(now_ + 3600);
    // The remaining required claims, with no braces and no times. The row with a claim twice
    // appends a second rol to them.
    const std::string claims = R"("iss":"CA","pid":"p","rol":"USER","acc":true)";
    struct Row {
        const char* name;
        std::string token;
    };
    // The first rows spoil the encoding and use signedParts, which takes parts already encoded;
    // the later ones spoil the JSON and let signedToken encode it. The NUL is added as a
    // std::string of length one, since a literal would end there; without the search for NULs the
    // parser would stop at it and miss the x.
    const Row rows[] = {
        {"padded header", signedParts(header + "==", body, key_)},
        {"loose bits in the header", signedParts(withLooseBits(header), body, key_)},
        {"standard alphabet", signedParts(header, body.substr(0, 4) + "+" + body.substr(5), key_)},
        {"one character too many", signedParts(header + "A" + "AAA" + "A", body, key_)},
        {"white space inside", signedParts(header.substr(0, 4) + " " + header.substr(4), body, key_)},
        {"alg twice", signedToken(R"({"typ":"JWT","alg":"HS256","alg":"HS512"})", payload, "HS256", key_)},
        {"claim twice", signedToken(kHs256Header, R"({"iat":)" + times + "," + claims + R"(,"rol":"ADMIN"})",
                                    "HS256", key_)},
        {"flag as a text", signedToken(kHs256Header,
                                       R"({"iat":)" + times +
                                           R"(,"iss":"CA","pid":"p","rol":"U",)"
                                           R"("acc":"true"})",
                                       "HS256", key_)},
        {"trailing comma", signedToken(R"({"typ":"JWT","alg":"HS256",})", payload, "HS256", key_)},
        {"single quotes", signedToken(R"({'typ':'JWT','alg':'HS256'})", payload, "HS256", key_)},
        {"comment", signedToken(R"({"typ":"JWT",/*x*/"alg":"HS256"})", payload, "HS256", key_)},
        {"text after the object", signedToken(std::string(kHs256Header) + "{}", payload, "HS256", key_)},
        {"not UTF-8", signedToken(R"({"typ":"JWT","alg":"HS256"})",
                                  R"({"iat":)" + times + R"(,"iss":"CA","pid":"\xC3","rol":"U","acc":true})",
                                  "HS256", key_)},
        {"NUL inside",
         signedToken(std::string(kHs256Header) + std::string(1, '\0') + "x", payload, "HS256", key_)},
        {"leading zero",
         signedToken(kHs256Header, R"({"iat":0)" + times + "," + claims + "}", "HS256", key_)},
    };
    // The rows differ from a good token only where they say.
    EXPECT_NO_THROW(JwtCheck(signedParts(header, body, key_), kHs256, key_, nullptr, kLeeway));
    // The fragments the payload rows share, joined without a fault: this shows that times and
    // claims make a good payload by themselves.
    EXPECT_NO_THROW(
        JwtCheck(signedToken(kHs256Header, R"({"iat":)" + times + "," + claims + "}", "HS256", key_), kHs256,
                 key_, nullptr, kLeeway));
    // Times in the quoted form of the platform's own tokens.
    EXPECT_NO_THROW(JwtCheck(signedToken(kHs256Header,
                                         R"({"iat":")" + std::to_string(now_ - 10) + R"(","exp":)" +
                                             std::to_string(now_ + 3600) + "," + claims + "}",
                                         "HS256", key_),
                             kHs256, key_, nullptr, kLeeway));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_THAT([&] { JwtCheck(row.token, kHs256, key_, nullptr, kLeeway); },
                    ThrowsTokenError("invalid token format"));
    }
}

// The oversized token is correctly signed, so nothing but its length stands against it.
TEST_F(Tokens, TextsOverTheSizeCapAreRefusedUnread) {
    const std::string good = signedToken(kHs256Header, validPayload(), "HS256", key_);
    // Dropping the closing brace lets one more member be appended. Its 70000 bytes alone exceed
    // the cap of 65536, and base64url adds another third.
    std::string padded = signedToken(
        kHs256Header,
        validPayload().substr(0, validPayload().size() - 1) + R"(,"gid":")" + std::string(70000, 'g') + "\"}",
        "HS256", key_);
    // Guards the test itself: if the cap were raised past this size, the refusals below would no
    // longer be about length.
    ASSERT_GT(padded.size(), JwtToken::kMaxSize);
    EXPECT_THAT([&] { JwtToken token(padded); }, ThrowsTokenError("invalid jwt token"));
    // The same text as from the bare token, because JwtCheck hands the input to that constructor
    // before any step of its own.
    EXPECT_THAT([&] { JwtCheck(padded, kHs256, key_, nullptr, kLeeway); },
                ThrowsTokenError("invalid jwt token"));
    EXPECT_NO_THROW(JwtCheck(good, kHs256, key_, nullptr, kLeeway));
}

TEST_F(Tokens, SignatureCheckOnAnUndecodedHeader) {
    // Called directly, the check decodes the header it needs itself.
    const std::string token = signedToken(kHs256Header, validPayload(), "HS256", key_);
    // Construction only splits the text, so no header has been decoded when the signature check is
    // called.
    JwtToken direct(token);
    EXPECT_TRUE(direct.isValidSignature(kHs256, key_, nullptr));
    // Three parts are enough for the constructor, so the unusable header shows up only inside
    // isValidSignature, which replaces the decoding error with its own text.
    JwtToken broken("e30." + base64Url(validPayload()) + ".c2ln");
    EXPECT_THAT([&] { broken.isValidSignature(kHs256, key_, nullptr); },
                ThrowsTokenError("invalid token signature format"));
}

}  // namespace
}  // namespace nuvex::orvo::jwt
