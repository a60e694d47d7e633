// Decoded X.500 names: the eighteen attributes the system knows, each an
// optional UTF-8 text, and a map of every other attribute by OID.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>

namespace nuvex::orvo::crypto {

struct NameInfo {
    std::optional<std::string> commonName;          // 2.5.4.3
    std::optional<std::string> surname;             // 2.5.4.4
    std::optional<std::string> givenName;           // 2.5.4.42
    std::optional<std::string> country;             // 2.5.4.6
    std::optional<std::string> stateOrProvince;     // 2.5.4.8
    std::optional<std::string> locality;            // 2.5.4.7
    std::optional<std::string> street;              // 2.5.4.9
    std::optional<std::string> organization;        // 2.5.4.10
    std::optional<std::string> organizationalUnit;  // 2.5.4.11
    std::optional<std::string> email;               // 1.2.840.113549.1.9.1
    std::optional<std::string> title;               // 2.5.4.12
    std::optional<std::string> unstructuredName;    // 1.2.840.113549.1.9.2
    std::optional<std::string> ogrn;                // 1.2.643.100.1
    std::optional<std::string> snils;               // 1.2.643.100.3
    std::optional<std::string> inn;                 // 1.2.643.3.131.1.1
    std::optional<std::string> innLe;               // 1.2.643.100.4
    std::optional<std::string> ogrnip;              // 1.2.643.100.5
    std::optional<std::string> kpp;                 // 1.2.643.3.61.502710.1.7
    // Attributes of any other type, by OID.
    std::map<std::string, std::string> others;
};

// Decodes a DER X.500 name. Strings become UTF-8 (BMP strings converted);
// other value types become upper-case hexadecimal. A later attribute of a
// type overwrites an earlier one. A malformed name throws the provider's
// "crypto" error.
NameInfo getNameInfo(const char* der, std::size_t size);

}  // namespace nuvex::orvo::crypto
