// The categories of system error numbers, without message tables of their own
// making: "win32" (errno values on this platform, with the C library's text)
// and "crypto" (the codes of the GOST provider layer, CryptoAPI-compatible
// numbers such as 86 for a wrong password).
//
// A number that the system does not know has an empty message.
#pragma once

#include <system_error>

namespace nuvex::orvo {

namespace aux {
class CryptoCategory final : public std::error_category {
public:
    const char* name() const noexcept override;
    std::string message(int code) const override;
};

class Win32ErrorCategory final : public std::error_category {
public:
    const char* name() const noexcept override;
    std::string message(int code) const override;
};
}  // namespace aux

const std::error_category& cryptoCategory();
const std::error_category& win32Category();

// The provider codes that cross processes in the "crypto" category.
namespace crypto_codes {
inline constexpr int kInvalidPassword = 86;  // wrong PIN or password
inline constexpr int kBadUid = static_cast<int>(0x80090001u);
inline constexpr int kBadHash = static_cast<int>(0x80090002u);
inline constexpr int kBadKey = static_cast<int>(0x80090003u);
inline constexpr int kBadLength = static_cast<int>(0x80090004u);
inline constexpr int kBadData = static_cast<int>(0x80090005u);
inline constexpr int kBadSignature = static_cast<int>(0x80090006u);
inline constexpr int kBadAlgorithm = static_cast<int>(0x80090008u);
inline constexpr int kBadFlags = static_cast<int>(0x80090009u);
inline constexpr int kBadType = static_cast<int>(0x8009000Au);
inline constexpr int kBadKeyState = static_cast<int>(0x8009000Bu);
inline constexpr int kNoKey = static_cast<int>(0x8009000Du);
inline constexpr int kBadHashState = static_cast<int>(0x8009000Cu);
inline constexpr int kNoMemory = static_cast<int>(0x8009000Eu);
inline constexpr int kKeysetExists = static_cast<int>(0x8009000Fu);
inline constexpr int kPermission = static_cast<int>(0x80090010u);
inline constexpr int kNotFound = static_cast<int>(0x80090011u);
inline constexpr int kBadProvType = static_cast<int>(0x80090014u);
inline constexpr int kBadPublicKey = static_cast<int>(0x80090015u);      // key does not match
inline constexpr int kKeysetNotDefined = static_cast<int>(0x80090016u);  // no such key container
inline constexpr int kProvTypeNotDefined = static_cast<int>(0x80090017u);
inline constexpr int kProviderNotInstalled = static_cast<int>(0x80090019u);  // no such provider name
inline constexpr int kKeysetEntryBad = static_cast<int>(0x8009001Au);        // damaged key container
inline constexpr int kProvTypeNoMatch = static_cast<int>(0x8009001Bu);
inline constexpr int kProviderDllFail = static_cast<int>(0x8009001Du);
inline constexpr int kFail = static_cast<int>(0x80090020u);
inline constexpr int kNotSupported = static_cast<int>(0x80090029u);
inline constexpr int kUnknownAlgorithm = static_cast<int>(0x80091002u);
inline constexpr int kCryptNotFound = static_cast<int>(0x80092004u);
inline constexpr int kBadEncode = static_cast<int>(0x80092002u);
inline constexpr int kNoKeyProperty = static_cast<int>(0x8009200Bu);
inline constexpr int kAsn1Corrupt = static_cast<int>(0x80093100u);
inline constexpr int kAsn1Eod = static_cast<int>(0x80093102u);
inline constexpr int kAsn1BadTag = static_cast<int>(0x8009310Bu);
inline constexpr int kMoreData = 234;
inline constexpr int kNoMoreItems = 259;
inline constexpr int kInvalidParameter = 87;
}  // namespace crypto_codes

}  // namespace nuvex::orvo
