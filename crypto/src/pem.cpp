/*
 * Builds the BEGIN and END lines for each known kind of PEM block and extracts block bodies.
 * pemDecode looks for one given kind and returns its decoded bytes, checking the Base64 form
 * before it decodes; readPemBlock accepts any label and returns the body as undecoded text.
 */
#include "pem.h"

#include "utils/base64.h"

namespace nuvex::orvo::crypto {
namespace {

bool isBase64Letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Whole quads of the Base64 alphabet, the last one possibly ending in "=" or
// "==": at least one quad.
bool isPaddedBase64(std::string_view body) {
    // Rejecting empty bodies and partial quads first guarantees at least four characters, so the
    // look at the second-last one below stays in range.
    if (body.empty() || body.size() % 4 != 0) return false;
    std::size_t padding = 0;
    // "TQ==" has padding 2, so only "T" and "Q" are checked against the alphabet. An "=" further
    // forward fails that check.
    if (body.back() == '=') padding = body[body.size() - 2] == '=' ? 2 : 1;
    for (std::size_t i = 0; i < body.size() - padding; ++i)
        if (!isBase64Letter(body[i])) return false;
    return true;
}

}  // namespace

PemArmour makePemArmour(PemKind kind) {
    // at() throws std::out_of_range for a value that is not in the table.
    return pemLabels().at(kind);
}

const std::map<PemKind, PemArmour>& pemLabels() {
    // The table is built once, on the first call, so the references handed out stay valid while
    // the program runs.
    static const std::map<PemKind, PemArmour> table = [] {
        const std::pair<PemKind, const char*> labels[] = {
            {PemKind::Certificate, "CERTIFICATE"},
            {PemKind::Crl, "X509 CRL"},
            {PemKind::CertificateRequest, "CERTIFICATE REQUEST"},
            {PemKind::NewCertificateRequest, "NEW CERTIFICATE REQUEST"},
            {PemKind::Cms, "CMS"},
            {PemKind::PrivateKey, "PRIVATE KEY"},
        };
        std::map<PemKind, PemArmour> out;
        for (const auto& [kind, label] : labels)
            out[kind] = {std::string("-----BEGIN ") + label + "-----",
                         std::string("-----END ") + label + "-----"};
        return out;
    }();
    return table;
}

std::optional<std::vector<char>> pemDecode(const char* text, std::size_t length, PemKind kind) {
    std::string_view all(text, text ? length : 0);
    const PemArmour& armour = pemLabels().at(kind);
    std::string_view body = all;
    if (auto begin = all.find(armour.begin); begin != std::string_view::npos) {
        body = all.substr(begin + armour.begin.size());
        auto end = body.find(armour.end);
        if (end == std::string_view::npos) return std::nullopt;
        body = body.substr(0, end);
    }
    // Declared outside the call so that it outlives compact, which may be a view into it.
    std::string storage;
    std::string_view compact = trimLineBreaks(body, storage);
    if (!isPaddedBase64(compact)) return std::nullopt;
    return fromBase64(compact);
}

std::optional<std::string> readPemBlock(const char* data, std::size_t size) {
    std::string_view all(data, data ? size : 0);
    auto begin = all.find("-----BEGIN ");
    if (begin == std::string_view::npos) return std::nullopt;
    // 11 is the length of "-----BEGIN " and the 5 below that of the closing dashes, so the body
    // starts right after the label line's dashes, line break included.
    auto labelEnd = all.find("-----", begin + 11);
    if (labelEnd == std::string_view::npos) return std::nullopt;
    auto bodyStart = labelEnd + 5;
    auto end = all.find("-----END ", bodyStart);
    if (end == std::string_view::npos) return std::nullopt;
    return std::string(all.substr(bodyStart, end - bodyStart));
}

}  // namespace nuvex::orvo::crypto
