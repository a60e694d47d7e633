/*
 * Checks the holders of secret data: wiping memory, strings and byte arrays that wipe themselves,
 * masked storage and random keys. A spy replaces the random source and counts requested bytes, so
 * the tests can tell how much was wiped without reading freed memory. Wiping falls back to other
 * bytes when the generator fails, whereas making keys or masks throws.
 */
#include "crypto/secure.h"

#include "crypto/provider.h"
#include "softcsp/random.h"
#include "softcsp/testing/test_pki.h"
#include "testing/error_matchers.h"
#include "utils/system_category.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace nuvex::orvo::crypto {
namespace {

using orvo::testing::ThrowsError;

// Counts the bytes the provider's generator is asked for, and can fail.
struct GeneratorSpy {
    // Static because the random source is a plain function without an object; SetUp therefore
    // resets both fields for each test.
    static inline std::size_t requested = 0;
    static inline bool fail = false;
    static int draw(unsigned char* buffer, int size) {
        // Counted before the failure check, so refused requests are included.
        requested += static_cast<std::size_t>(size);
        if (fail) return 0;
        std::fill(buffer, buffer + size, 0xAA);
        return 1;
    }
};

class Secrets : public ::testing::Test {
protected:
    void SetUp() override {
        // The provider is created before the spy is installed, so anything it draws while starting
        // up is not counted.
        provider_ = CapiProvider::create();
        GeneratorSpy::requested = 0;
        GeneratorSpy::fail = false;
        previous_ = softcsp::setRandomSourceForTesting(&GeneratorSpy::draw);
    }
    void TearDown() override { softcsp::setRandomSourceForTesting(previous_); }

    softcsp::testing::ScopedRoot root_;
    ProviderPtr provider_;
    softcsp::RandomSource previous_ = nullptr;
};

// On a buffer filled with zeros, this shows that each byte was overwritten. It works because the
// fallback leaves out zero: 4096 bytes drawn from 0..255 would hold about 16 zeros.
bool noZeroByte(const std::string& bytes) {
    return bytes.find('\0') == std::string::npos;
}

TEST_F(Secrets, WipeDrawsFromTheProviderAndFallsBack) {
    std::string buffer(300, '\0');
    // The size comes before the pointer. A size of zero draws nothing and leaves the buffer alone.
    secureWipe(0, buffer.data(), provider_);
    EXPECT_EQ(GeneratorSpy::requested, 0u);
    EXPECT_EQ(buffer, std::string(300, '\0'));

    secureWipe(buffer.size(), buffer.data(), provider_);
    EXPECT_EQ(GeneratorSpy::requested, 300u);
    EXPECT_EQ(buffer, std::string(300, '\xAA'));

    GeneratorSpy::fail = true;  // the provider fails: no exception, bytes 1..255
    buffer.assign(300, '\0');
    secureWipe(buffer.size(), buffer.data(), provider_);
    EXPECT_TRUE(noZeroByte(buffer));

    buffer.assign(4096, '\0');
    // A null provider is allowed and goes straight to the fallback.
    secureWipe(buffer.size(), buffer.data(), nullptr);
    EXPECT_TRUE(noZeroByte(buffer));
}

TEST_F(Secrets, SecureStringWipesWhatItHeld) {
    { SecureString empty(std::string(), provider_); }
    EXPECT_EQ(GeneratorSpy::requested, 0u);
    {
        SecureString token(std::string("secret-token"), provider_);
        // The copy has its own storage, so it keeps the old value when token is reassigned and is
        // wiped separately.
        SecureString copy = token;
        EXPECT_EQ(copy.value(), "secret-token");
        EXPECT_EQ(copy.provider(), provider_);
        token.assign("second");  // the old characters are wiped first
        // Twelve bytes for the old "secret-token"; the new value costs nothing yet.
        EXPECT_EQ(GeneratorSpy::requested, 12u);
        SecureString moved(std::move(token));
        EXPECT_EQ(moved.value(), "second");
        EXPECT_TRUE(token.empty());
        EXPECT_EQ(GeneratorSpy::requested, 18u);  // the source was wiped
    }
    // At the end of the block the copy wipes 12 bytes and moved wipes 6, while the emptied token
    // adds none: 36 in total.
    EXPECT_EQ(GeneratorSpy::requested, 18u + 12u + 6u);

    std::istringstream body("header\nbody with spaces \n");
    // Skips "header" and its newline. The rest is read to the end, with its spaces and final
    // newline, rather than up to the first blank.
    body.ignore(7);
    SecureString rest(body, nullptr);
    EXPECT_EQ(rest.value(), "body with spaces \n");
    std::istringstream exhausted("");
    EXPECT_TRUE(SecureString(exhausted, nullptr).empty());
}

TEST_F(Secrets, SecureBytesAndMaskedBytes) {
    {
        SecureBytes key(std::vector<char>{'k', 'e', 'y'}, provider_);
        SecureBytes copy = key;
        EXPECT_EQ(copy.bytes(), key.bytes());
        EXPECT_EQ(copy.provider(), provider_);
    }
    // Three bytes each for the key and its copy.
    EXPECT_EQ(GeneratorSpy::requested, 6u);

    softcsp::setRandomSourceForTesting(previous_);  // real random masks
    const std::string secret = "0f9e6f2c-1c2a-4b5e-9d3e-2a1b3c4d5e6f";
    MaskedBytes masked(secret.data(), secret.size(), provider_);
    EXPECT_EQ(masked.size(), secret.size());
    // Half of the storage is the mask and half the masked bytes, so 36 characters take 72. XOR of
    // positions i and i + 36 gives back the character, and the secret never stands there in plain
    // form.
    ASSERT_EQ(masked.masked().size(), 2 * secret.size());
    std::string stored(masked.masked().data(), masked.masked().size());
    EXPECT_EQ(stored.find(secret), std::string::npos);
    for (std::size_t i = 0; i < secret.size(); ++i)
        EXPECT_EQ(static_cast<char>(stored[i] ^ stored[secret.size() + i]), secret[i]);
    auto plain = masked.unmask();
    EXPECT_EQ(std::string(plain.data(), plain.size()), secret);
    EXPECT_EQ(plain.provider(), provider_);
    MaskedBytes withoutProvider(secret.data(), secret.size(), nullptr);
    // The temporary from unmask() lives until the end of the full expression, so the string copies
    // its bytes before they are wiped.
    EXPECT_EQ(std::string(withoutProvider.unmask().data(), secret.size()), secret);
}

TEST_F(Secrets, RandomSecureBytesNeverComeFromTheWipeSource) {
    auto drawn = randomSecureBytes(16, provider_);
    EXPECT_EQ(drawn.bytes(), std::vector<char>(16, '\xAA'));
    EXPECT_EQ(drawn.provider(), provider_);
    auto withoutProvider = randomSecureBytes(16, nullptr);
    EXPECT_EQ(withoutProvider.bytes(), std::vector<char>(16, '\xAA'));  // RAND_bytes' path too
    GeneratorSpy::fail = true;
    EXPECT_THAT([&] { randomSecureBytes(16, nullptr); }, ThrowsError(cryptoCategory(), crypto_codes::kFail));
    // Masking needs a random mask, so it fails along with the generator instead of storing the
    // secret under a substitute.
    EXPECT_THAT([&] { MaskedBytes("x", 1, provider_); }, ThrowsError(cryptoCategory(), crypto_codes::kFail));
}

}  // namespace
}  // namespace nuvex::orvo::crypto
