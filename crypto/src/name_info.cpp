#include "crypto/name_info.h"

#include "capi_call.h"

#include "crypto/asn1.h"
#include "softcsp/certificate.h"
#include "utils/text.h"

#include <string_view>
#include <utility>

namespace nuvex::orvo::crypto {
namespace {

using Field = std::optional<std::string> NameInfo::*;

const std::pair<std::string_view, Field> kFields[] = {
    {"2.5.4.3", &NameInfo::commonName},
    {"2.5.4.4", &NameInfo::surname},
    {"2.5.4.42", &NameInfo::givenName},
    {"2.5.4.6", &NameInfo::country},
    {"2.5.4.8", &NameInfo::stateOrProvince},
    {"2.5.4.7", &NameInfo::locality},
    {"2.5.4.9", &NameInfo::street},
    {"2.5.4.10", &NameInfo::organization},
    {"2.5.4.11", &NameInfo::organizationalUnit},
    {"1.2.840.113549.1.9.1", &NameInfo::email},
    {"2.5.4.12", &NameInfo::title},
    {"1.2.840.113549.1.9.2", &NameInfo::unstructuredName},
    {"1.2.643.100.1", &NameInfo::ogrn},
    {"1.2.643.100.3", &NameInfo::snils},
    {"1.2.643.3.131.1.1", &NameInfo::inn},
    {"1.2.643.100.4", &NameInfo::innLe},
    {"1.2.643.100.5", &NameInfo::ogrnip},
    {"1.2.643.3.61.502710.1.7", &NameInfo::kpp},
};

Field fieldOf(std::string_view oid) {
    for (const auto& [key, field] : kFields)
        if (key == oid) return field;
    return nullptr;
}

// The text of a value by the type CryptoAPI gives it: numeric, printable,
// teletex, IA5 and visible strings byte for byte; BMP and UTF-8 strings as
// UTF-8; every other type as upper-case hexadecimal of its value bytes (the
// contents of an OCTET STRING or a string of another kind, the whole
// encoding of anything else).
std::string valueText(const softcsp::NameAttribute& a) {
    const char* data = a.value.data();
    std::size_t size = a.value.size();
    switch (a.tag) {
        case 0x12:  // NumericString
        case 0x13:  // PrintableString
        case 0x14:  // TeletexString
        case 0x16:  // IA5String
        case 0x1A:  // VisibleString
        case 0x0C:  // UTF8String
            return std::string(data, size);
        case 0x1E: {  // BMPString
            std::u16string wide;
            for (std::size_t i = 0; i + 1 < size; i += 2)
                wide += static_cast<char16_t>((static_cast<unsigned char>(data[i]) << 8) |
                                              static_cast<unsigned char>(data[i + 1]));
            return toUtf8(wide);
        }
        case 0x04:  // OCTET STRING
        case 0x15:  // VideotexString
        case 0x19:  // GraphicString
        case 0x1B:  // GeneralString
        case 0x1C:  // UniversalString
            return toHex(false, data, size);
        default:
            return toHex(false, a.encoded.data(), a.encoded.size());
    }
}

}  // namespace

NameInfo getNameInfo(const char* der, std::size_t size) {
    std::vector<softcsp::NameRdn> rdns;
    CRYPTO_CAPI(rdns = softcsp::decodeName(der, size));
    NameInfo info;
    for (const auto& rdn : rdns) {
        for (const auto& attribute : rdn) {
            std::string text = valueText(attribute);
            if (Field field = fieldOf(attribute.oid))
                info.*field = std::move(text);
            else
                info.others[attribute.oid] = std::move(text);
        }
    }
    return info;
}

}  // namespace nuvex::orvo::crypto
