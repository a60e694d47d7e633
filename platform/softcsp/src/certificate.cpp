/*
 * Turns DER certificates and distinguished names into the provider's own structures, and names
 * into text. CertContext::create takes the bytes through two decoders: OpenSSL's, which accepts or
 * refuses the certificate and supplies the validity times, and readTbs, which copies the other
 * fields out of the caller's bytes. A failed step throws, so the caller gets a complete context or
 * none. Once created, a context changes only in its key provider information, which a mutex
 * guards. Names go from decodeName through valueText to nameToString, which writes them in one of
 * two forms.
 */
#include "softcsp/certificate.h"

#include "asn1_time.h"
#include "engine.h"
#include "failure.h"

#include "softcsp/der.h"
#include "utils/text.h"

#include <boost/algorithm/hex.hpp>
#include <openssl/asn1.h>
#include <openssl/x509.h>

#include <ctime>
#include <iterator>
#include <string_view>
#include <utility>

namespace nuvex::orvo::softcsp {
namespace {

using detail::DerElement;
using detail::DerReader;

constexpr unsigned char kSequence = 0x30, kSet = 0x31, kInteger = 0x02, kOid = 0x06, kBoolean = 0x01,
                        kOctetString = 0x04;

std::vector<char> bytesOf(std::string_view view) {
    return {view.begin(), view.end()};
}

// Callers dereference their optional right after a failed test would have called this, so it must
// not return.
[[noreturn]] void corrupt(const char* what) {
    SOFTCSP_FAIL_DETAIL(crypto_codes::kAsn1Corrupt, what);
}

FileTime fileTimeOf(const ASN1_TIME* time) {
    auto converted = detail::fileTimeOf(time);
    if (!converted) corrupt("certificate validity");
    return *converted;
}

// Takes the OID off the caller's reader, which then stands at the field that follows. A missing
// element and an undecodable OID fail in the same way, with `what` as the detail text.
std::string oidOf(DerReader& reader, const char* what) {
    auto e = reader.nextIf(kOid);
    auto text = e ? detail::decodeOid(e->contents) : std::nullopt;
    if (!text) corrupt(what);
    return *text;
}

// AlgorithmIdentifier: its OID.
std::string algorithmOf(const DerElement& e, const char* what) {
    if (e.tag != kSequence) corrupt(what);
    DerReader inner(e.contents);
    return oidOf(inner, what);
}

// Expects the one SEQUENCE that wraps the list. An extension is read in fixed order: id, optional
// critical flag, value.
std::vector<CertExtension> extensionsOf(std::string_view contents) {
    std::vector<CertExtension> out;
    DerReader list(contents);
    auto seq = list.nextIf(kSequence);
    if (!seq) corrupt("extensions");
    DerReader items(seq->contents);
    while (!items.atEnd()) {
        auto item = items.nextIf(kSequence);
        if (!item) corrupt("extension");
        DerReader fields(item->contents);
        CertExtension ext;
        ext.oid = oidOf(fields, "extension id");
        // DER leaves the flag out when it is false, so its absence is normal and ext.critical
        // keeps its default.
        if (auto critical = fields.nextIf(kBoolean))
            ext.critical = !critical->contents.empty() && critical->contents[0] != 0;
        auto value = fields.nextIf(kOctetString);
        if (!value) corrupt("extension value");
        // Only the contents of the OCTET STRING are kept, without its tag and length.
        ext.value = bytesOf(value->contents);
        out.push_back(std::move(ext));
    }
    return out;
}

// The fields of TBSCertificate, taken from the encoding itself so that
// names and serial numbers keep their exact bytes.
void readTbs(std::string_view der, CertInfo& info) {
    // The fields are read strictly in their order in the standard, since the reader only moves
    // forward; moving a read would make it take the wrong element.
    DerReader top(der);
    auto cert = top.nextIf(kSequence);
    if (!cert) corrupt("certificate");
    DerReader certFields(cert->contents);
    auto tbs = certFields.nextIf(kSequence);
    if (!tbs) corrupt("tbsCertificate");
    DerReader r(tbs->contents);
    // The version sits inside an explicit [0] tag and is absent in v1 certificates, which leaves
    // info.version at its default. The stored number is the encoded one, so a v3 certificate gives
    // 2.
    if (auto version = r.nextIf(0xA0)) {
        DerReader v(version->contents);
        auto value = v.nextIf(kInteger);
        if (!value || value->contents.size() != 1) corrupt("version");
        info.version = static_cast<unsigned char>(value->contents[0]);
    }
    auto serial = r.nextIf(kInteger);
    if (!serial) corrupt("serial number");
    // DER integers are big-endian and CryptoAPI serial numbers little-endian, so the bytes are
    // reversed: 01 02 03 is stored as 03 02 01.
    info.serialNumber.assign(serial->contents.rbegin(), serial->contents.rend());
    auto signature = r.next();
    if (!signature) corrupt("signature algorithm");
    info.signatureAlgorithm = algorithmOf(*signature, "signature algorithm");
    auto issuer = r.nextIf(kSequence);
    auto validity = r.nextIf(kSequence);
    auto subject = r.nextIf(kSequence);
    auto spki = r.nextIf(kSequence);
    if (!issuer || !validity || !subject || !spki) corrupt("tbsCertificate");
    // `encoded` includes tag and length, unlike `contents`, so issuer, subject and key information
    // are complete DER values. decodeName relies on this, as it expects the outer SEQUENCE.
    info.issuer = bytesOf(issuer->encoded);
    info.subject = bytesOf(subject->encoded);
    info.subjectPublicKeyInfo = bytesOf(spki->encoded);
    DerReader keyFields(spki->contents);
    auto keyAlgorithm = keyFields.next();
    if (!keyAlgorithm) corrupt("public key algorithm");
    info.publicKeyAlgorithm = algorithmOf(*keyAlgorithm, "public key algorithm");
    while (!r.atEnd()) {
        auto e = r.next();
        if (!e) corrupt("tbsCertificate");
        // 0xA3 is the explicit [3] tag of the extensions. Other optional fields, such as the
        // unique identifiers, are stepped over.
        if (e->tag == 0xA3) info.extensions = extensionsOf(e->contents);
    }
}

// Must list exactly the tags that valueText turns into text. nameToString uses it to tell a
// hexadecimal value from a string that merely starts with "#".
bool isString(unsigned char tag) {
    switch (tag) {
        case 0x0C:
        case 0x12:
        case 0x13:
        case 0x14:
        case 0x16:
        case 0x1A:
        case 0x1C:
        case 0x1E:
            return true;
        default:
            return false;
    }
}

// The text CertNameToStr gives a value: strings as UTF-8, anything else as
// "#" and the hexadecimal of the whole encoding.
std::string valueText(const NameAttribute& a) {
    std::string_view v(a.value.data(), a.value.size());
    switch (a.tag) {
        case 0x0C:  // UTF8String
        case 0x12:  // NumericString
        case 0x13:  // PrintableString
        case 0x14:  // TeletexString
        case 0x16:  // IA5String
        case 0x1A:  // VisibleString
            return std::string(v);
        case 0x1E: {  // BMPString: big-endian UTF-16
            std::u16string wide;
            // Two bytes make one UTF-16 unit: 04 10 gives U+0410. Surrogate pairs are already in
            // UTF-16 form and pass through as two units.
            for (std::size_t i = 0; i + 1 < v.size(); i += 2)
                wide += static_cast<char16_t>((static_cast<unsigned char>(v[i]) << 8) |
                                              static_cast<unsigned char>(v[i + 1]));
            return toUtf8(wide);
        }
        case 0x1C: {  // UniversalString: big-endian UTF-32
            std::u16string wide;
            for (std::size_t i = 0; i + 3 < v.size(); i += 4) {
                char32_t c = 0;
                for (int k = 0; k < 4; ++k) c = (c << 8) | static_cast<unsigned char>(v[i + k]);
                // Code points above U+FFFF need a surrogate pair. For U+1F600 the remainder is
                // 0xF600, which gives 0xD800 + 0x3D = D83D and 0xDC00 + 0x200 = DE00. Numbers
                // beyond U+10FFFF become U+FFFD.
                if (c >= 0x10000 && c <= 0x10FFFF) {
                    c -= 0x10000;
                    wide += static_cast<char16_t>(0xD800 + (c >> 10));
                    wide += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
                } else {
                    wide += static_cast<char16_t>(c <= 0xFFFF ? c : 0xFFFD);
                }
            }
            return toUtf8(wide);
        }
        default: {
            std::string text(1, '#');
            // A BOOLEAN true, encoded 01 01 FF, becomes "#0101FF".
            boost::algorithm::hex(a.encoded.begin(), a.encoded.end(), std::back_inserter(text));
            return text;
        }
    }
}

bool needsQuotes(const std::string& text) {
    // Must come first, because front() and back() are undefined on an empty string. An empty value
    // is written without quotes.
    if (text.empty()) return false;
    if (text.front() == ' ' || text.back() == ' ') return true;
    return text.find_first_of(",+=\"\n<>#;") != std::string::npos;
}

}  // namespace

// Null or empty input is refused before OpenSSL sees it. The result owns both the X509 object and
// a copy of the DER, so the caller's buffer may go once this returns.
std::shared_ptr<const CertContext> CertContext::create(const void* der, std::size_t size) {
    if (!der || size == 0) SOFTCSP_FAIL(crypto_codes::kAsn1Eod);
    detail::gostEngine();  // GOST public keys decode only with the engine's methods
    const auto* p = static_cast<const unsigned char*>(der);
    X509* x509 = d2i_X509(nullptr, &p, static_cast<long>(size));
    if (!x509) SOFTCSP_FAIL_DETAIL(crypto_codes::kAsn1BadTag, "not an X.509 certificate");
    std::shared_ptr<CertContext> context(new CertContext);
    // Handed over before any further check, so that the destructor frees the X509 object when a
    // later step throws.
    context->x509_ = x509;
    // d2i_X509 moves p past what it decoded. Anything left over is refused, so encoded_ holds
    // exactly one certificate.
    if (p != static_cast<const unsigned char*>(der) + size)
        SOFTCSP_FAIL_DETAIL(crypto_codes::kAsn1BadTag, "bytes after the certificate");
    const char* bytes = static_cast<const char*>(der);
    context->encoded_.assign(bytes, bytes + size);
    readTbs(std::string_view(bytes, size), context->info_);
    context->info_.notBefore = fileTimeOf(X509_get0_notBefore(x509));
    context->info_.notAfter = fileTimeOf(X509_get0_notAfter(x509));
    return context;
}

CertContext::~CertContext() {
    X509_free(x509_);
}

// The pointer leads into info_ and is valid only while this context lives. Null means the
// extension is absent; with duplicates the first one wins.
const CertExtension* CertContext::findExtension(std::string_view oid) const {
    for (const auto& ext : info_.extensions)
        if (ext.oid == oid) return &ext;
    return nullptr;
}

// Contexts are shared as pointers to const, so this setter is const too and the mutex orders it
// against readers in other threads.
void CertContext::setKeyProvInfo(const KeyProvInfo& info) const {
    std::lock_guard lock(mutex_);
    keyProvInfo_ = info;
}

// Returns a copy made under the lock, so a later setKeyProvInfo cannot change it in the caller's
// hands.
std::optional<KeyProvInfo> CertContext::keyProvInfo() const {
    std::lock_guard lock(mutex_);
    return keyProvInfo_;
}

std::vector<NameRdn> decodeName(const void* der, std::size_t size) {
    // A null pointer counts as zero bytes whatever the size says, and then fails as a corrupt
    // name.
    DerReader top(std::string_view(static_cast<const char*>(der), der ? size : 0));
    auto name = top.nextIf(kSequence);
    // Bytes after the name are refused. An empty SEQUENCE is a valid name and gives no RDNs, hence
    // an empty text.
    if (!name || !top.atEnd()) corrupt("name");
    std::vector<NameRdn> rdns;
    DerReader sets(name->contents);
    while (!sets.atEnd()) {
        auto set = sets.nextIf(kSet);
        if (!set) corrupt("relative distinguished name");
        NameRdn rdn;
        DerReader attributes(set->contents);
        while (!attributes.atEnd()) {
            auto attribute = attributes.nextIf(kSequence);
            if (!attribute) corrupt("name attribute");
            DerReader fields(attribute->contents);
            NameAttribute a;
            a.oid = oidOf(fields, "attribute type");
            auto value = fields.next();
            if (!value || !fields.atEnd()) corrupt("attribute value");
            // Tag, contents and full encoding are all kept: valueText chooses by the tag, writes
            // strings from the contents and unknown types from the encoding.
            a.tag = value->tag;
            a.value = bytesOf(value->contents);
            a.encoded = bytesOf(value->encoded);
            rdn.push_back(std::move(a));
        }
        // nameToString counts on this: an RDN adds text to its output, so a non-empty output means
        // a separator is due.
        if (rdn.empty()) corrupt("empty relative distinguished name");
        rdns.push_back(std::move(rdn));
    }
    return rdns;
}

namespace {

// The names of the X.500 form; every other attribute type keeps its OID.
const char* x500Label(std::string_view oid) {
    static const std::pair<std::string_view, const char*> kLabels[] = {
        {"2.5.4.3", "CN"},
        {"2.5.4.4", "SN"},
        {"2.5.4.42", "G"},
        {"2.5.4.12", "T"},
        {"2.5.4.10", "O"},
        {"2.5.4.11", "OU"},
        {"2.5.4.9", "STREET"},
        {"2.5.4.7", "L"},
        {"2.5.4.8", "S"},
        {"2.5.4.6", "C"},
        {"2.5.4.5", "SERIALNUMBER"},
        {"1.2.840.113549.1.9.1", "E"},
        {"1.2.643.100.3", "SNILS"},
        {"1.2.643.100.1", "OGRN"},
        {"1.2.643.100.5", "OGRNIP"},
        {"1.2.643.3.131.1.1", "INN"},
        {"1.2.643.100.4", "INNLE"},
    };
    for (const auto& [known, label] : kLabels) {
        if (known == oid) return label;
    }
    return nullptr;
}

enum class NameForm { Oid, X500 };

// RDNs appear in encoded order, not reversed, joined by ", "; the attributes of one RDN are joined
// by " + ".
std::string nameToString(const void* der, std::size_t size, NameForm form) {
    std::string out;
    for (const auto& rdn : decodeName(der, size)) {
        if (!out.empty()) out += ", ";
        bool firstAttribute = true;
        for (const auto& a : rdn) {
            if (!firstAttribute) out += " + ";
            firstAttribute = false;
            std::string value = valueText(a);
            const char* label = form == NameForm::X500 ? x500Label(a.oid) : nullptr;
            if (label != nullptr) {
                out += label;
            } else {
                if (form == NameForm::X500) out += "OID.";
                out += a.oid;
            }
            out += '=';
            // The "#" of the hexadecimal form is not quoted.
            bool hexForm = !value.empty() && value[0] == '#' && !isString(a.tag);
            if (hexForm || !needsQuotes(value)) {
                out += value;
                continue;
            }
            out += '"';
            for (char c : value) {
                // A quote inside a quoted value is doubled: A "B" is written as "A ""B""".
                if (c == '"') out += '"';
                out += c;
            }
            out += '"';
        }
    }
    return out;
}

}  // namespace

std::string nameToOidString(const void* der, std::size_t size) {
    return nameToString(der, size, NameForm::Oid);
}

std::string nameToX500String(const void* der, std::size_t size) {
    return nameToString(der, size, NameForm::X500);
}

}  // namespace nuvex::orvo::softcsp
