/*
 * Checks GOST hashes and HMACs computed through the provider, and SHA-256 computed over memory and
 * streams. Known digests fix the results, and feeding the same data in pieces must give the same
 * value as one call. Unknown algorithm OIDs must fail with one error code for both plain hashes
 * and HMACs.
 */
#include "crypto/hash.h"

#include "crypto/provider.h"
#include "softcsp/testing/test_pki.h"
#include "testing/error_matchers.h"
#include "utils/system_category.h"

#include <gtest/gtest.h>

#include <sstream>

namespace nuvex::orvo::crypto {
namespace {

using orvo::testing::ThrowsError;
using softcsp::testing::fromHex;
using softcsp::testing::toHex;

class Hashes : public ::testing::Test {
protected:
    // Declared before the provider, so the root exists when create() runs and outlives the
    // provider.
    softcsp::testing::ScopedRoot root_;
    ProviderPtr provider_ = CapiProvider::create();
};

TEST_F(Hashes, ProviderHashesByOidOrItsDefault) {
    const std::string m1 = "012345678901234567890123456789012345678901234567890123456789012";
    std::vector<char> data(m1.begin(), m1.end());
    // The message is 63 bytes, one short of the 64-byte block of this hash, so padding has to fit
    // the last byte.
    const std::string streebog256 = "9d151eefd8590b89daa6ba6cb74af9275dd051026bb149a452fd84e5e57b5500";
    EXPECT_EQ(toHex(hashData(provider_, data)), streebog256);  // the default hash
    EXPECT_EQ(toHex(hashData(provider_, data, "1.2.643.7.1.1.2.2")), streebog256);
    EXPECT_EQ(hashData(provider_, data, "1.2.643.7.1.1.2.3").size(), 64u);
    // A null pointer with zero length is valid and hashes the empty message.
    EXPECT_EQ(toHex(hashData(provider_, nullptr, 0)),
              "3f539a213e97c802cc229d474c6aa32a825a360b2a933a949fd925208d9ce1bb");
    const std::string digest = "message digest";
    EXPECT_EQ(toHex(hashData(provider_, digest.data(), digest.size(), "1.2.643.2.2.9")),
              "bc6041dd2aa401ebfa6e9886734174febdb4729aa972d60f549ac39b29721ba0");

    CapiHashBuilder builder(provider_);
    // Sixty-three updates of one byte must equal the single call above. The builder was given no
    // OID, so it uses the provider's default.
    for (char c : m1) builder.update(&c, 1);
    EXPECT_EQ(toHex(builder.value()), streebog256);
}

TEST_F(Hashes, UnknownAlgorithms) {
    std::vector<char> data{'x'};
    // 1.2.643.7.1.1.1.1 is a real GOST identifier, but of a public key algorithm, so being well
    // formed is not enough.
    for (const char* oid : {"1.2.3.4", "1.2.643.7.1.1.1.1", ""}) {
        SCOPED_TRACE(oid);
        EXPECT_THAT([&] { hashData(provider_, data, oid); },
                    ThrowsError(cryptoCategory(), crypto_codes::kUnknownAlgorithm));
        EXPECT_THAT([&] { CapiHmacHashBuilder(provider_->handle(), oid, "k", 1); },
                    ThrowsError(cryptoCategory(), crypto_codes::kUnknownAlgorithm));
    }
}

TEST_F(Hashes, GostHmac) {
    auto key = fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    auto data = fromHex("0126bdb87800af214341456563780100");
    CapiHmacHashBuilder hmac(provider_->handle(), "1.2.643.7.1.1.2.2", key.data(), key.size());
    // The 16 bytes go in as 7 and 9, so the result must not depend on where updates are split.
    hmac.update(data.data(), 7);
    hmac.update(data.data() + 7, data.size() - 7);
    EXPECT_EQ(toHex(hmac.value()), "a1aa5f7de402d7b3d323f2991c8d4534013137010a83754fd0af6d7cd4922ed9");
}

TEST(Sha256, RangesAndStreams) {
    EXPECT_EQ(toHex(sha256("abc", 3)), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(toHex(sha256(nullptr, 0)), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // The sizes lie around multiples of 4096: one byte short, exact, doubled, and 10001 = 2 * 4096
    // + 1809. This covers both full and partial last pieces if a stream is read in such blocks.
    for (std::size_t size : {4095u, 4096u, 8192u, 10001u}) {
        SCOPED_TRACE(size);
        std::string data(size, '\0');
        for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 31);
        std::istringstream in(data);
        EXPECT_EQ(sha256(in), sha256(data.data(), data.size()));
    }
    std::istringstream in("xxabc");
    // Hashing starts at the stream's current position, not its beginning, so the two skipped
    // characters do not count.
    in.ignore(2);
    EXPECT_EQ(sha256(in), sha256("abc", 3));
}

}  // namespace
}  // namespace nuvex::orvo::crypto
