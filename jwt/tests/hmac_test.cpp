// The token HMACs: RFC 4231 for the SHA-2 ones, RFC 7515 A.1 for the signing
// input, and the GOST HMAC against the HMAC construction over the provider's
// own hash.
#include "jwt/hmac.h"

#include "openssl_hmac.h"
#include "support.h"

#include "crypto/provider.h"
#include "jwt/check.h"
#include "softcsp/testing/test_pki.h"
#include "testing/error_matchers.h"
#include "utils/exception.h"
#include "utils/system_category.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/evp.h>

namespace nuvex::orvo::jwt {
namespace {

using orvo::testing::ThrowsError;
using softcsp::testing::fromHex;
using softcsp::testing::toHex;
using testing::keyOf;
using testing::ThrowsTokenError;

// Returns a vector by value, so the bytes outlive a temporary SecureBytes passed in, such as the
// direct result of hmac() or calcHmac() in the comparisons below.
std::vector<char> bytesOf(const crypto::SecureBytes& b) {
    return b.bytes();
}

// Each row holds one key and text with three expected codes, and the loops below run all three
// digests over it with the same key object.
TEST(Hmac, Rfc4231) {
    struct Row {
        int number;
        std::string key, data;
        const char *sha256, *sha384, *sha512;
    };
    // 131 bytes is longer than the block of every digest used here (64 bytes for SHA-256, 128 for
    // SHA-384 and SHA-512), so rows 6 and 7 take the path where the key is hashed first for all
    // three.
    const std::string key131(131, '\xaa');
    // The expected codes are lower-case hex and compared as text, so toHex has to give lower case
    // as well. The key of row 4 can be built from a plain literal only because it holds no zero
    // byte, which would end the string early.
    const Row rows[] = {
        {1, std::string(20, '\x0b'), "Hi There",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7",
         "afd03944d84895626b0825f4ab46907f15f9dadbe4101ec682aa034c7cebc59cfaea9ea9076ede7f4af152e8b2fa9cb6",
         "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cdedaa833b7d6b8a702038b274eaea3f4e4be"
         "9d914eeb61f1702e696c203a126854"},
        {2, "Jefe", "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843",
         "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e8e2240ca5e69e2c78b3239ecfab21649",
         "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6fd"
         "caeab1a34d4a6b4b636e070a38bce737"},
        {3, std::string(20, '\xaa'), std::string(50, '\xdd'),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe",
         "88062608d3e6ad8a0aa2ace014c8a86f0aa635d947ac9febe83ef4e55966144b2a5ab39dc13814b94e3ab6e101a34f27",
         "fa73b0089d56a284efb0f0756c890be9b1b5dbdd8ee81a3655f83e33b2279d39bf3e848279a722c806b485a47e67c807"
         "b946a337bee8942674278859e13292fb"},
        {4,
         std::string(
             "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14\x15\x16"
             "\x17\x18\x19"),
         std::string(50, '\xcd'), "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b",
         "3e8a69b7783c25851933ab6290af6ca77a9981480850009cc5577c6e1f573b4e6801dd23c4a7d679ccf8a386c674cffb",
         "b0ba465637458c6990e5a8c5f61d4af7e576d97ff94b872de76f8050361ee3dba91ca5c11aa25eb4d679275cc5788063"
         "a5f19741120c4f2de2adebeb10a298dd"},
        // Truncated to 128 bits in the RFC: compared as a prefix.
        {5, std::string(20, '\x0c'), "Test With Truncation", "a3b6167473100ee06e0c796c2955552b",
         "3abf34c3503b2a23a46efc619baef897", "415fad6271580a531d4179bc891d87a6"},
        {6, key131, "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54",
         "4ece084485813e9088d2c63a041bc5b44f9ef1012a2b588f3cd11f05033ac4c60c2ef6ab4030fe8296248df163f44952",
         "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f3526b56d037e05f2598bd0fd2215d6a1e52"
         "95e64f73f63f0aec8b915a985d786598"},
        {7, key131,
         "This is a test using a larger than block-size key and a larger than block-size data. The key needs "
         "to be hashed before being used by the HMAC algorithm.",
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2",
         "6617178e941f020d351e2f254e8fd32c602420feb0b8fb9adccebb82461e99c5a678cc31e799176d3860e6110c46523e",
         "e37b6a775dc87dbaa4dfa9f96e5e3ffddebd71f8867289865df5a32d20cdc944b6022cac3c4982b10d5eeb55c3e4de15"
         "134676fb6de0446065c97440fa8c6a58"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.number);
        const auto key = keyOf(row.key);
        // The size stands apart from the expected text because a prefix comparison alone would not
        // notice a code of the wrong length.
        const struct {
            HmacDigest md;
            std::size_t size;
            const char* expected;
        } digests[] = {{HmacDigest::Sha256, 32, row.sha256},
                       {HmacDigest::Sha384, 48, row.sha384},
                       {HmacDigest::Sha512, 64, row.sha512}};
        for (const auto& d : digests) {
            const auto code = hmac(d.md, key, row.data);
            EXPECT_EQ(code.size(), d.size);
            const std::string hex = toHex(bytesOf(code));
            // The code is cut to the length of the expected text. In row 5 that is 32 hex digits,
            // or 16 bytes; in the other rows it is the full code, so for them this is plain
            // equality.
            EXPECT_EQ(hex.substr(0, std::string(d.expected).size()), d.expected);
        }
    }
}

TEST(Hmac, OpenSslRefusalIsTheHmacError) {
    EXPECT_THAT([] { aux::opensslHmac(nullptr, keyOf("k"), "data"); },
                ThrowsTokenError("HMAC calculation failed"));
    // OpenSSL's own reason goes into the error, and the queue is left empty
    // for the next caller.
    try {
        // EVP_md_null() is a real digest object with an output of zero length, so here the refusal
        // comes from a digest that exists, unlike the null pointer above.
        aux::opensslHmac(EVP_md_null(), keyOf("k"), "data");
        // This records a failure without throwing, so the catch block below is not entered when
        // the call wrongly succeeds.
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        // get_error_info gives a null pointer when the exception carries no such detail. The
        // ASSERT that follows leaves the test before the pointer is read.
        const auto* detail = boost::get_error_info<TagErrorDetails>(e);
        ASSERT_TRUE(detail);
        EXPECT_NE(detail->find("unsupported"), std::string::npos) << *detail;
    }
    // Peeking does not remove anything from the queue, and zero means it is empty. The check has
    // to stand before the next HMAC call so that it speaks for the two refused calls above.
    EXPECT_EQ(ERR_peek_error(), 0u);
    // An empty key and empty data are values, not failures.
    EXPECT_EQ(toHex(bytesOf(hmac(HmacDigest::Sha256, crypto::SecureBytes(), ""))),
              "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
}

// RFC 7515 A.1: the code over the two parts exactly as they stand, line
// breaks of the JSON texts included.
constexpr char kRfc7515Header[] = "eyJ0eXAiOiJKV1QiLA0KICJhbGciOiJIUzI1NiJ9";
constexpr char kRfc7515Payload[] =
    "eyJpc3MiOiJqb2UiLA0KICJleHAiOjEzMDA4MTkzODAsDQogImh0dHA6Ly9leGFtcGxlLmNvbS9pc19yb290Ijp0cnVlfQ";
// Unpadded base64url: 43 characters stand for the 32 bytes of an HMAC with SHA-256.
constexpr char kRfc7515Signature[] = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";

// The HMAC key is the 64 decoded bytes, not the 86 characters of the text; using the characters
// themselves would give another code.
crypto::SecureBytes rfc7515Key() {
    return keyOf(testing::fromBase64Url(
        "AyM1SysPpbyDfgZld3umj1qzKObwVMkoqQ-EstJQLr_T-1qS0gZH75aKtMN3Yj0iPS4hcgUuTwjAzZr1Z9CAow"));
}

TEST(CalcHmac, Rfc7515AppendixA1) {
    // The parts are passed already encoded and calcHmac puts the dot between them. An HS algorithm
    // needs no provider, hence the null.
    const auto code = calcHmac("HS256", rfc7515Key(), nullptr, kRfc7515Header, kRfc7515Payload);
    // The code is raw binary and may hold zero bytes, so the view takes its length from size() and
    // not from a terminator.
    EXPECT_EQ(testing::base64Url(std::string_view(code.data(), code.size())), kRfc7515Signature);

    // Its payload ("iss" "joe", a claim the schema lacks) fails the payload
    // rule, so the check refuses the token although the signature is right.
    const std::string token = std::string(kRfc7515Header) + "." + kRfc7515Payload + "." + kRfc7515Signature;
    EXPECT_THAT([&] { JwtCheck(token, kHs256, rfc7515Key(), nullptr, 300); },
                ThrowsTokenError("invalid token format"));
}

TEST(CalcHmac, OnlyTheListedAlgorithms) {
    const auto key = keyOf("key");
    // The name must match exactly: other case, a trailing space and the empty string are all
    // refused. The last entry looks like the accepted GOST name, and with a null provider it still
    // gets the error about the name, not the one about the provider.
    for (const char* alg :
         {"none", "None", "", "hs256", "HS256 ", "HS1", "RS256", "ES256", "HGOSTR34112012-512"}) {
        SCOPED_TRACE(alg);
        // The message ends with the name as it was passed, so for the empty name it ends with the
        // space after the colon.
        EXPECT_THAT([&] { calcHmac(alg, key, nullptr, "a", "b"); },
                    ThrowsTokenError(std::string("unsuported algorithm: ") + alg));
    }
    // This name is known, so what is refused is the null provider. gostHmacKey makes the same
    // check when it is called directly.
    EXPECT_THAT([&] { calcHmac("HGOSTR34112012-256", key, nullptr, "a", "b"); },
                ThrowsTokenError("need crypto provider for calc gost hmac"));
    EXPECT_THAT([&] { gostHmacKey(nullptr, key); },
                ThrowsTokenError("need crypto provider for calc gost hmac"));
    EXPECT_EQ(calcHmac("HS384", key, nullptr, "a", "b").size(), 48u);
    // Pins down the signing input: the parts "a" and "b" must give the same code as hmac() over
    // "a.b".
    EXPECT_EQ(bytesOf(calcHmac("HS512", key, nullptr, "a", "b")),
              bytesOf(hmac(HmacDigest::Sha512, key, "a.b")));
}

// Computes the GOST HMAC a second way, from the provider's hash alone, to compare with calcHmac.
// The members are built in the order declared, so root_ is in place before the provider is created
// and is destroyed after provider_.
class GostHmac : public ::testing::Test {
protected:
    // HMAC by its definition over GOST R 34.11-2012 (block of 64 bytes) for
    // a key of at most one block.
    std::vector<char> definition(const std::string& key, const std::string& data) {
        // Starting from full pad blocks has the effect of padding the key with zeros: XOR with
        // zero leaves a pad byte as it is. For the 5-byte key "short" the other 59 bytes stay 0x36
        // and 0x5c. A key byte 0x42 turns them into 0x74 and 0x1e. The indexes stay inside the
        // pads only while the key has at most 64 bytes.
        std::string inner(64, '\x36'), outer(64, '\x5c');
        for (std::size_t i = 0; i < key.size(); ++i) {
            inner[i] = static_cast<char>(inner[i] ^ key[i]);
            outer[i] = static_cast<char>(outer[i] ^ key[i]);
        }
        const std::string first = inner + data;
        const auto innerHash = crypto::hashData(provider_, first.data(), first.size(), "1.2.643.7.1.1.2.2");
        // The inner hash is appended as raw bytes, not as hex: 64 bytes of pad and 32 of hash make
        // 96 bytes for the outer hash.
        std::string second = outer + std::string(innerHash.begin(), innerHash.end());
        return crypto::hashData(provider_, second.data(), second.size(), "1.2.643.7.1.1.2.2");
    }

    softcsp::testing::ScopedRoot root_;
    crypto::ProviderPtr provider_ = crypto::CapiProvider::create();
};

TEST_F(GostHmac, IsTheHmacOfTheProvidersHash) {
    // Lengths of 32, 5 and 64 bytes; the last fills the block exactly and leaves no padding, the
    // edge of what definition() can take.
    for (const std::string& key : {std::string(32, '\x42'), std::string("short"), std::string(64, '\x07')}) {
        SCOPED_TRACE(key.size());
        const auto code = calcHmac("HGOSTR34112012-256", keyOf(key), provider_, "header", "payload");
        EXPECT_EQ(code.size(), 32u);
        EXPECT_EQ(toHex(bytesOf(code)), toHex(definition(key, "header.payload")));
        // The code must carry the provider that made it, although keyOf built the key with a null
        // one.
        EXPECT_EQ(code.provider(), provider_);
    }
}

// The provider's error must arrive with its own category and code, not turned into a plain token
// error. An empty key is accepted on the SHA-2 path, so the refusal belongs to the GOST path
// alone.
TEST_F(GostHmac, ProviderFailuresKeepTheirCategory) {
    // The provider takes no empty key blob.
    EXPECT_THAT([&] { calcHmac("HGOSTR34112012-256", crypto::SecureBytes(), provider_, "a", "b"); },
                ThrowsError(cryptoCategory(), crypto_codes::kBadData));
}

}  // namespace
}  // namespace nuvex::orvo::jwt
