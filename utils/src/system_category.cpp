/*
 * Supplies two std::error_category objects that turn numeric codes into text, one from a fixed
 * table and one from the C library's errno texts. An error code carries a reference to its
 * category, and asking for its message leads to the matching lookup here. Both lookups answer an
 * unknown number with an empty string, so a caller that prints the message should be ready to show
 * the number itself.
 */
#include "utils/system_category.h"

#include <cstring>
#include <map>
#include <string>

namespace nuvex::orvo {
namespace {

// The texts CryptoAPI gives for the codes our provider layer reports.
const std::map<int, const char*>& cryptoMessages() {
    namespace c = crypto_codes;
    // Built on the first call and shared from then on; the language makes that first
    // initialisation happen once even when threads race. Should two constants have the same value,
    // the map keeps the entry listed first.
    static const std::map<int, const char*> table = {
        {c::kInvalidPassword, "The specified network password is not correct."},
        {c::kInvalidParameter, "The parameter is incorrect."},
        {c::kMoreData, "More data is available."},
        {c::kNoMoreItems, "No more data is available."},
        {c::kBadUid, "Bad UID."},
        {c::kBadHash, "Bad Hash."},
        {c::kBadKey, "Bad Key."},
        {c::kBadLength, "Bad Length."},
        {c::kBadData, "Bad Data."},
        {c::kBadSignature, "Invalid Signature."},
        {c::kBadAlgorithm, "Invalid algorithm specified."},
        {c::kBadFlags, "Invalid flags specified."},
        {c::kBadType, "Invalid type specified."},
        {c::kBadKeyState, "Key not valid for use in specified state."},
        {c::kNoKey, "Key does not exist."},
        {c::kBadHashState, "Hash not valid for use in specified state."},
        {c::kNoMemory, "Insufficient memory available for the operation."},
        {c::kKeysetExists, "Object already exists."},
        {c::kPermission, "Access denied."},
        {c::kNotFound, "Object was not found."},
        {c::kBadProvType, "Invalid provider type specified."},
        {c::kBadPublicKey, "Provider's public key is invalid."},
        {c::kKeysetNotDefined, "Keyset does not exist"},
        {c::kProvTypeNotDefined, "Provider type not defined."},
        {c::kProviderNotInstalled, "The keyset is not defined."},
        {c::kKeysetEntryBad, "The keyset as registered is invalid."},
        {c::kProvTypeNoMatch, "Provider type as registered is invalid."},
        {c::kProviderDllFail, "Provider DLL failed to initialize correctly."},
        {c::kFail, "An internal error occurred."},
        {c::kNotSupported, "The requested operation is not supported."},
        {c::kUnknownAlgorithm, "Unknown cryptographic algorithm."},
        {c::kCryptNotFound, "Cannot find object or property."},
        {c::kBadEncode, "An error occurred during encode or decode operation."},
        {c::kNoKeyProperty, "Cannot find the certificate and private key for decryption."},
        {c::kAsn1Corrupt, "ASN1 corrupted data."},
        {c::kAsn1Eod, "ASN1 unexpected end of data."},
        {c::kAsn1BadTag, "ASN1 bad tag value met."},
    };
    return table;
}

// glibc answers "Unknown error N" for numbers it does not know; such a number
// has no system text.
std::string systemText(int code) {
    char buffer[256] = {};
    // This is the GNU form of strerror_r, which returns the text and may leave the buffer unused,
    // so the result must be read through the returned pointer.
    const char* text = strerror_r(code, buffer, sizeof buffer);
    if (!text) return {};
    std::string s(text);
    // Code 2 gives "No such file or directory", while 99999 gives "Unknown error 99999", which is
    // turned into an empty string.
    if (s.rfind("Unknown error", 0) == 0) return {};
    return s;
}

}  // namespace

namespace aux {

const char* CryptoCategory::name() const noexcept {
    return "crypto";
}

// The text is copied into a new string, so the result does not depend on the table.
std::string CryptoCategory::message(int code) const {
    const auto& table = cryptoMessages();
    auto it = table.find(code);
    return it != table.end() ? std::string(it->second) : std::string();
}

const char* Win32ErrorCategory::name() const noexcept {
    return "win32";
}

// The number is looked up as an errno value.
std::string Win32ErrorCategory::message(int code) const {
    return systemText(code);
}

}  // namespace aux

// Error categories are compared by address, so every error code of this kind must refer to this
// one object; a second instance would make equal codes compare unequal.
const std::error_category& cryptoCategory() {
    static const aux::CryptoCategory category;
    return category;
}

// A separate object from the crypto category, so the same number in the two categories is not the
// same error.
const std::error_category& win32Category() {
    static const aux::Win32ErrorCategory category;
    return category;
}

}  // namespace nuvex::orvo
