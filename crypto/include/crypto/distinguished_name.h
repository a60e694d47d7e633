// X.500 names as LDAP text in the manner of RFC 4514, and the comparison of
// a name given as text with a DER name, for the issuer names of XML
// signatures. Both work on the DER tree of asn1.h, so attribute values keep
// their exact bytes. All functions are thread-safe.
#pragma once

#include "crypto/asn1.h"

#include <cstddef>
#include <string>
#include <vector>

namespace nuvex::orvo::crypto {

// RDNs joined by "," (from the last to the first when `reversed`, the RFC
// 4514 order), attributes of an RDN by "+". Invalid DER throws
// std::invalid_argument.
std::string distinguishedNameStr(bool reversed, const char* der, std::size_t size);

// Whether the text names the same RDNs as the DER, in RFC 4514 order or in
// the DER's order. Invalid DER throws std::invalid_argument; a text that
// does not match is false.
bool checkDistinguishedName(const char* der, std::size_t derSize, const char* text, std::size_t textSize);

// One attribute of a name text.
struct TextAttribute {
    std::string oid;    // empty for a type name that is not known
    std::string value;  // bytes
};
using TextRdn = std::vector<TextAttribute>;

// Writes one RDN as text.
void ldapEscape(const Rdn& rdn, std::string& out);
// The attributes of one RDN segment of a name text: its type and its value
// text (which may hold further "+type=value" parts).
TextRdn parseRdnText(const std::string& type, const std::string& value);
// A dotted OID stays as it is; a short name (any letter case) becomes its
// OID; anything else becomes "".
std::string attributeTypeToOid(const std::string& type);
// The value bytes: plain text as it is, or the string inside the DER that
// hexadecimal form encodes ("" when it is malformed).
std::string attributeValueFromText(const std::string& text, bool hexForm);
bool rdnEquals(const TextRdn& text, const Rdn& der);

}  // namespace nuvex::orvo::crypto
