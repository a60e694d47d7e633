// PEM armour: the labels the library knows, decoding of one armoured block
// and finding a block of any label.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nuvex::orvo::crypto {

enum class PemKind {
    Certificate = 0,
    Crl = 1,
    CertificateRequest = 2,
    NewCertificateRequest = 3,
    Cms = 4,
    PrivateKey = 5,
};

struct PemArmour {
    std::string begin;  // "-----BEGIN " label "-----"
    std::string end;    // "-----END " label "-----"
};

PemArmour makePemArmour(PemKind kind);
// Every kind with its label's armour lines.
const std::map<PemKind, PemArmour>& pemLabels();

// The bytes of the kind's block: the text after the BEGIN line up to the END
// line (no END line: nothing), or the whole text when there is no BEGIN
// line. The body, without line breaks, must be well-formed padded Base64
// (nothing otherwise). The check is a linear scan, so multi-megabyte CRLs
// are fine.
std::optional<std::vector<char>> pemDecode(const char* text, std::size_t length, PemKind kind);

// The Base64 body of the first block between a "-----BEGIN ...-----" line and
// its "-----END " line, whatever its label; nothing when there is none.
std::optional<std::string> readPemBlock(const char* data, std::size_t size);

}  // namespace nuvex::orvo::crypto
