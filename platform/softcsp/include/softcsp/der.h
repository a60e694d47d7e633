// A strict reader of DER elements for the few structures the layer takes
// apart itself (the fields of a certificate, X.500 names), so that their
// exact encodings are kept, and the writer of single elements. Views refer
// into the caller's buffer. Shared with the crypto library's ASN.1 helpers;
// not part of the provider's interface.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace nuvex::orvo::softcsp::detail {

struct DerElement {
    unsigned char tag = 0;
    std::string_view contents;
    std::string_view encoded;  // tag, length and contents

    bool constructed() const { return (tag & 0x20) != 0; }
};

// Reads elements one after another from a buffer.
class DerReader {
public:
    explicit DerReader(std::string_view bytes) : rest_(bytes) {}

    bool atEnd() const { return rest_.empty(); }
    // The next element; nothing (and the reader unchanged) when the bytes do
    // not hold one: single-octet tags and definite lengths only.
    std::optional<DerElement> next();
    // The next element when its tag is `tag`; otherwise nothing is consumed.
    std::optional<DerElement> nextIf(unsigned char tag);

private:
    std::string_view rest_;
};

// Dotted text of an OBJECT IDENTIFIER's contents; nothing when malformed
// or when an arc does not fit 64 bits.
std::optional<std::string> decodeOid(std::string_view contents);

// One DER element: tag, definite length, contents.
std::string encodeDer(unsigned char tag, std::string_view contents);

}  // namespace nuvex::orvo::softcsp::detail
