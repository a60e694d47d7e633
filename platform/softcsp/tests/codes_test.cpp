/*
 * Checks that the crypto error category has a message for each code in a hand-kept list.
 */
#include "utils/system_category.h"

#include <gtest/gtest.h>

namespace nuvex::orvo {
namespace {

// Every code the provider layer reports crosses processes with the text of
// the "crypto" category.
TEST(CryptoCodes, EveryCodeOfTheLayerHasAText) {
    namespace c = crypto_codes;
    // Nothing ties this list to the crypto_codes namespace, so a code added there is covered only
    // once it is also entered here.
    const int codes[] = {c::kInvalidPassword,
                         c::kInvalidParameter,
                         c::kBadKey,
                         c::kBadLength,
                         c::kBadData,
                         c::kBadSignature,
                         c::kBadAlgorithm,
                         c::kBadFlags,
                         c::kBadHashState,
                         c::kNoKey,
                         c::kKeysetExists,
                         c::kPermission,
                         c::kBadProvType,
                         c::kBadPublicKey,
                         c::kKeysetNotDefined,
                         c::kProvTypeNotDefined,
                         c::kProviderNotInstalled,
                         c::kKeysetEntryBad,
                         c::kProvTypeNoMatch,
                         c::kProviderDllFail,
                         c::kFail,
                         c::kUnknownAlgorithm,
                         c::kNoKeyProperty,
                         c::kAsn1BadTag,
                         c::kAsn1Corrupt,
                         c::kAsn1Eod};
    // Only the presence of a text is checked, not its wording. EXPECT lets the loop go on after a
    // failure, so one run shows all codes without a text, each printed in hex.
    for (int code : codes) EXPECT_FALSE(cryptoCategory().message(code).empty()) << std::hex << code;
}

}  // namespace
}  // namespace nuvex::orvo
