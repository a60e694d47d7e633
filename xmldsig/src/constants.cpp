#include "xmldsig/constants.h"

#include "softcsp/random.h"

#include <array>

namespace nuvex::orvo::xmldsig {

const std::vector<std::string>& exclusiveC14nTransforms() {
    static const std::vector<std::string> list{kExclusiveC14nUri};
    return list;
}

const std::vector<std::string>& envelopedTransforms() {
    static const std::vector<std::string> list{kEnvelopedSignatureUri, kExclusiveC14nUri};
    return list;
}

const std::vector<std::string>& smevTransforms() {
    static const std::vector<std::string> list{kExclusiveC14nUri, kSmevTransformUri};
    return list;
}

std::u16string randomId() {
    std::array<unsigned char, 16> bytes{};
    softcsp::randomBytes(bytes.data(), bytes.size());
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static constexpr char16_t kDigits[] = u"0123456789abcdef";
    std::u16string id;
    id.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) id += u'-';
        id += kDigits[bytes[i] >> 4];
        id += kDigits[bytes[i] & 0x0F];
    }
    return id;
}

}  // namespace nuvex::orvo::xmldsig
