/*
 * Turns DER-encoded distinguished names into LDAP-style text and checks whether such a name equals
 * one given as text. For the check, findSegments cuts the text at commas that are followed by
 * something like "TYPE=", parseRdnText removes the escapes from each piece and yields OID and
 * value pairs, and rdnEquals sets these against the decoded name, last RDN first and then in
 * encoded order. Two fixed tables link OIDs and short names, one for printing and a larger one for
 * reading.
 */
#include "crypto/distinguished_name.h"

#include "utils/exception.h"

#include <cctype>
#include <map>
#include <stdexcept>
#include <string_view>

namespace nuvex::orvo::crypto {
namespace {

const std::map<std::string, std::string, std::less<>>& shortNames() {
    static const std::map<std::string, std::string, std::less<>> table = {
        {"2.5.4.3", "CN"},
        {"2.5.4.7", "L"},
        {"2.5.4.8", "ST"},
        {"2.5.4.10", "O"},
        {"2.5.4.11", "OU"},
        {"2.5.4.6", "C"},
        {"2.5.4.9", "STREET"},
        {"0.9.2342.19200300.100.1.25", "DC"},
        {"0.9.2342.19200300.100.1.1", "UID"},
    };
    return table;
}

// The keys must be in upper case because attributeTypeToOid converts the type to upper case before
// the lookup. Several names may share an OID, as E, EMAIL and EMAILADDRESS do, which is why this
// is not a plain inverse of shortNames.
const std::map<std::string, std::string, std::less<>>& oidsByName() {
    static const std::map<std::string, std::string, std::less<>> table = {
        {"CN", "2.5.4.3"},
        {"L", "2.5.4.7"},
        {"ST", "2.5.4.8"},
        {"O", "2.5.4.10"},
        {"OU", "2.5.4.11"},
        {"C", "2.5.4.6"},
        {"STREET", "2.5.4.9"},
        {"DC", "0.9.2342.19200300.100.1.25"},
        {"UID", "0.9.2342.19200300.100.1.1"},
        {"SN", "2.5.4.4"},
        {"G", "2.5.4.42"},
        {"E", "1.2.840.113549.1.9.1"},
        {"EMAIL", "1.2.840.113549.1.9.1"},
        {"EMAILADDRESS", "1.2.840.113549.1.9.1"},
        {"T", "2.5.4.12"},
        {"TITLE", "2.5.4.12"},
        {"UNSTRUCTUREDNAME", "1.2.840.113549.1.9.2"},
        {"OGRN", "1.2.643.100.1"},
        {"OGRNIP", "1.2.643.100.5"},
        {"SNILS", "1.2.643.100.3"},
        {"INN", "1.2.643.3.131.1.1"},
        {"INNLE", "1.2.643.100.4"},
        {"KPP", "1.2.643.3.61.502710.1.7"},
    };
    return table;
}

// Input that does not parse gives nullopt, which both callers turn into std::invalid_argument.
std::optional<Name> readName(const char* der, std::size_t size) {
    auto tlv = parseDer(der, size);
    if (!tlv) return std::nullopt;
    return parseName(*tlv);
}

// Gives -1 for anything but a hexadecimal digit, so callers must test the sign before combining
// two digits.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// [A-Za-z0-9_.] in the C locale: the characters of an attribute type.
bool isTypeChar(char c) {
    // The cast matters: where char is signed, bytes of non-ASCII text are negative, and
    // std::isalnum is undefined for negative values other than EOF.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// matchStart is the position of the comma (0 for a match at the beginning) and so also the end of
// the previous value; valueStart is just past the "=". In "CN=a,O=b" the second segment has
// matchStart 4 and valueStart 7.
struct Segment {
    std::size_t matchStart;
    std::size_t valueStart;
    std::string type;
};

// The RDN boundaries "(^|,)(\s?)([\w.]+)=", found without a regular
// expression so that long texts cannot exhaust the stack: a match starts at
// the beginning of the text or at a comma.
std::optional<Segment> matchAt(std::string_view text, std::size_t at, bool atBeginning) {
    std::size_t p = at;
    if (!atBeginning) {
        if (text[p] != ',') return std::nullopt;
        ++p;
    }
    auto typeAt = [&](std::size_t from) -> std::optional<Segment> {
        std::size_t end = from;
        while (end < text.size() && isTypeChar(text[end])) ++end;
        if (end == from || end >= text.size() || text[end] != '=') return std::nullopt;
        return Segment{at, end + 1, std::string(text.substr(from, end - from))};
    };
    // At most one whitespace character is allowed before the type. With two, both attempts stop on
    // a space and there is no match.
    if (p < text.size() && isSpace(text[p]))
        if (auto s = typeAt(p + 1)) return s;
    return typeAt(p);
}

std::vector<Segment> findSegments(std::string_view text) {
    std::vector<Segment> segments;
    std::size_t at = 0;
    if (!text.empty())
        if (auto match = matchAt(text, 0, true)) {
            at = match->valueStart;
            segments.push_back(std::move(*match));
        }
    // A comma that does not introduce a type is stepped over and stays in the value: "O=Horns,
    // Hooves,C=RU" gives two segments, O and C. After a match the scan resumes at its value, so
    // matches never overlap.
    while (at < text.size()) {
        if (text[at] == ',')
            if (auto match = matchAt(text, at, false)) {
                at = match->valueStart;
                segments.push_back(std::move(*match));
                continue;
            }
        ++at;
    }
    return segments;
}

bool isDottedOid(const std::string& text) {
    // ^[012]\.(\d+\.?)+$
    if (text.size() < 3 || text[0] < '0' || text[0] > '2' || text[1] != '.') return false;
    // text[1] is the dot just checked, so "1..2" is refused at once. A single dot at the end, as
    // in "1.2.", is accepted, as the pattern allows.
    bool lastWasDot = true;
    for (std::size_t i = 2; i < text.size(); ++i) {
        char c = text[i];
        if (c == '.') {
            if (lastWasDot) return false;
            lastWasDot = true;
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            lastWasDot = false;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

// Appends one RDN to out, joining the attributes of a multi-valued RDN with "+".
void ldapEscape(const Rdn& rdn, std::string& out) {
    bool first = true;
    for (const auto& attribute : rdn) {
        if (!first) out += '+';
        first = false;
        auto name = shortNames().find(attribute.oid);
        if (name == shortNames().end()) {
            // For a type without a short name, the "#" form carries the whole encoding, tag and
            // length included, which is also what attributeValueFromText expects to parse after a
            // "#".
            out += attribute.oid;
            out += "=#";
            out += toHex(true, attribute.value.start, attribute.value.totalLength);
            continue;
        }
        out += name->second;
        out += '=';
        std::string_view value = attribute.value.contentsView();
        for (std::size_t i = 0; i < value.size(); ++i) {
            char c = value[i];
            bool escape = c == '"' || c == '+' || c == ',' || c == ';' || c == '<' || c == '>' || c == '\\' ||
                          (i == 0 && (c == ' ' || c == '#')) || (i + 1 == value.size() && c == ' ');
            if (escape) out += '\\';
            out += c;
        }
    }
}

std::string distinguishedNameStr(bool reversed, const char* der, std::size_t size) {
    auto name = readName(der, size);
    if (!name)
        ORVO_THROW(
            std::invalid_argument("LDAP: Ошибка при создании строкового представления Distinguished Names: "
                                  "неверные входные данные"));
    std::string out;
    for (std::size_t i = 0; i < name->size(); ++i) {
        if (i > 0) out += ',';
        // With reversed set and three RDNs, i = 0 takes index 2, so the last encoded RDN is
        // printed first.
        ldapEscape((*name)[reversed ? name->size() - 1 - i : i], out);
    }
    return out;
}

// A dotted OID is returned unchanged and a name is looked up without regard to case. An unknown
// name gives an empty string, not an error.
std::string attributeTypeToOid(const std::string& type) {
    if (isDottedOid(type)) return type;
    std::string upper = type;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto it = oidsByName().find(upper);
    return it == oidsByName().end() ? std::string() : it->second;
}

// In the hexadecimal form the text is a complete DER element: "0C0141" is tag 0C, length 1 and the
// content byte 41. An odd number of digits, a character that is no digit or an element that does
// not parse gives an empty string.
std::string attributeValueFromText(const std::string& text, bool hexForm) {
    if (!hexForm) return text;
    if (text.size() % 2 != 0) return {};
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int hi = hexValue(text[i]), lo = hexValue(text[i + 1]);
        if (hi < 0 || lo < 0) return {};
        bytes += static_cast<char>(hi * 16 + lo);
    }
    auto element = parseTlv(bytes.data(), bytes.size());
    if (!element) return {};
    try {
        return asn1StringToText(*element);
    } catch (const std::runtime_error&) {
        return {};  // a malformed BIT STRING or BMPString matches nothing
    }
}

// Splits one segment into its attributes. The first type comes from the caller, later ones from
// the text after each unescaped "+": type CN with "Ivan+SN=Petrov" gives two entries.
TextRdn parseRdnText(const std::string& type, const std::string& value) {
    TextRdn rdn;
    std::string currentType = type, currentValue;
    bool hexForm = false;
    // Finishes the current attribute and clears its value and hexadecimal flag. currentType is
    // left for the caller to replace, and the OID lookup happens here, so the type must be final
    // by now.
    auto close = [&] {
        rdn.push_back({attributeTypeToOid(currentType), attributeValueFromText(currentValue, hexForm)});
        currentValue.clear();
        hexForm = false;
    };
    std::size_t i = 0;
    while (i < value.size()) {
        char c = value[i];
        if (c == '\\') {
            // A cut-off or malformed escape ends the loop. The attribute collected so far is still
            // added by the last close().
            if (i + 1 >= value.size()) break;
            char next = value[i + 1];
            if (next == 'x') {
                if (i + 3 >= value.size()) break;
                int hi = hexValue(value[i + 2]), lo = hexValue(value[i + 3]);
                if (hi < 0 || lo < 0) break;
                currentValue += static_cast<char>(hi * 16 + lo);
                i += 4;
                continue;
            }
            // Two hexadecimal digits stand for one byte, so "\2C" is a comma; otherwise the
            // backslash just makes the next character literal, as in "\,".
            int hi = hexValue(next), lo = i + 2 < value.size() ? hexValue(value[i + 2]) : -1;
            if (hi >= 0 && lo >= 0) {
                currentValue += static_cast<char>(hi * 16 + lo);
                i += 3;
            } else {
                currentValue += next;
                i += 2;
            }
            continue;
        }
        if (c == '+') {
            close();
            auto eq = value.find('=', i + 1);
            // Without a further "=", the rest of the text is taken as a type with an empty value.
            if (eq == std::string::npos) {
                currentType = value.substr(i + 1);
                i = value.size();
                break;
            }
            currentType = value.substr(i + 1, eq - i - 1);
            i = eq + 1;
            continue;
        }
        if (c == '#')
            hexForm = true;
        else
            currentValue += c;
        ++i;
    }
    close();
    return rdn;
}

// Attributes are compared by position and values byte for byte, so order within a multi-valued RDN
// and letter case both count.
bool rdnEquals(const TextRdn& text, const Rdn& der) {
    if (text.size() != der.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i].oid != der[i].oid) return false;
        if (text[i].value != der[i].value.contentsView()) return false;
    }
    return true;
}

bool checkDistinguishedName(const char* der, std::size_t derSize, const char* text, std::size_t textSize) {
    std::string_view all(text, text ? textSize : 0);
    std::vector<TextRdn> textRdns;
    auto segments = findSegments(all);
    for (std::size_t i = 0; i < segments.size(); ++i) {
        // A value runs up to the comma that starts the next match, or to the end of the text for
        // the last segment.
        std::size_t end = i + 1 < segments.size() ? segments[i + 1].matchStart : all.size();
        std::size_t start = segments[i].valueStart;
        textRdns.push_back(parseRdnText(segments[i].type, std::string(all.substr(start, end - start))));
    }
    auto name = readName(der, derSize);
    if (!name) ORVO_THROW(std::invalid_argument("LDAP: Неверные данные сертификата"));
    // Equal counts are needed before the loops below, which index both lists with the same n.
    if (textRdns.size() != name->size()) return false;
    std::size_t n = name->size();
    // The text may list the RDNs in either direction, but one direction has to fit the whole name;
    // the two are not mixed.
    bool reversedEqual = true;
    for (std::size_t i = 0; i < n && reversedEqual; ++i)
        reversedEqual = rdnEquals(textRdns[i], (*name)[n - 1 - i]);
    if (reversedEqual) return true;
    for (std::size_t i = 0; i < n; ++i)
        if (!rdnEquals(textRdns[i], (*name)[i])) return false;
    return true;
}

}  // namespace nuvex::orvo::crypto
