// JWT parsing and checking: the lazy decoding of a token's parts, and the
// whole check against a fixed key.
#include "reached.h"

#include "jwt/check.h"
#include "jwt/token.h"
#include "utils/exception.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nuvex::orvo;
    const auto* text = reinterpret_cast<const char*>(data);
    // The key of the seed tokens, so that mutations of a valid token reach
    // the time check.
    static const char kKey[] = "fuzz-key-0123456789abcdef0123456789abcdef";
    const crypto::SecureBytes key(kKey, sizeof kKey - 1, nullptr);
    try {
        jwt::JwtToken token(text, size);
        fuzz::reached();
        try {
            token.isValidHeader();
        } catch (const std::runtime_error&) {
        }
        try {
            token.isValidTime(1700000000, 60);
            token.isValidTime(std::numeric_limits<std::uint64_t>::max(),
                              std::numeric_limits<std::uint64_t>::max());
        } catch (const std::runtime_error&) {
        }
        for (const char* algorithm : {"HS256", "HS384", "HS512"}) {
            try {
                token.isValidSignature(algorithm, key, nullptr);
            } catch (const std::runtime_error&) {
            }
        }
        try {
            token.ensureTokenParsed();
        } catch (const std::runtime_error&) {
        }
    } catch (const std::runtime_error&) {
    }
    try {
        // A leeway of centuries lets mutated seeds through the time check.
        jwt::JwtCheck check(text, size, "HS256", key, nullptr, 10'000'000'000ULL);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
