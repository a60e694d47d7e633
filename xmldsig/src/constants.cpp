/*
 * Supplies fixed transform lists for XML signatures, each built on first call and then shared by
 * reference, and makes random UUID text.
 */
#include "xmldsig/constants.h"

#include "softcsp/random.h"
#include "utils/text.h"

#include <boost/uuid/uuid.hpp>
#include <boost/uuid/uuid_io.hpp>

namespace nuvex::orvo::xmldsig {

const std::vector<std::string>& exclusiveC14nTransforms() {
    static const std::vector<std::string> list{kExclusiveC14nUri};
    return list;
}

const std::vector<std::string>& envelopedTransforms() {
    // Order matters: the signature element is dropped while the input is still nodes, before
    // canonicalization turns them into bytes.
    static const std::vector<std::string> list{kEnvelopedSignatureUri, kExclusiveC14nUri};
    return list;
}

const std::vector<std::string>& smevTransforms() {
    static const std::vector<std::string> list{kExclusiveC14nUri, kSmevTransformUri};
    return list;
}

std::u16string randomId() {
    boost::uuids::uuid id;
    softcsp::randomBytes(id.data, id.size());
    // Keeps the low four bits and forces the high four to 4: 0xAB becomes 0x4B.
    id.data[6] = static_cast<std::uint8_t>((id.data[6] & 0x0F) | 0x40);  // version 4
    id.data[8] = static_cast<std::uint8_t>((id.data[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return fromUtf8(boost::uuids::to_string(id));
}

}  // namespace nuvex::orvo::xmldsig
