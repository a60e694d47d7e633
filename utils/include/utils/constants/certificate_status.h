// Certificate statuses: the outcome codes of the certificate checks, their
// Russian texts (shown to users in verification reports) and the table that
// turns a failing status into the error raised when a key may not sign.
//
//   0 valid                          5 private key not yet valid
//   1 no certificate                 6 key not meant for qualified signatures
//   2 certificate expired            7 cryptographic error in the chain check
//   3 private key expired            8 chain check failed
//   4 certificate not yet valid
//
// The codes and texts cross processes: keep them, odd spellings included.
// Everything here is read-only after first use and safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <system_error>
#include <unordered_map>

namespace nuvex::orvo::crypto {

// The text of each status, indexed by status.
inline constexpr std::array<std::string_view, 9> kCertificateStatusMessages = {
    "Сертификат валиден",
    "Сертификат отсутствует",
    "Истек срок действия сертификата",
    "Истек срок действия ключа ЭП",
    "Срок действия сертификата еще не начался",
    "Срок действия ключа ЭП еще не начался",
    "Ключ ЭП не предназначен для создания квалифицированной ЭП",
    "Ошибка криптографиии при проверке цепочки доверия сертификатов",
    "Ошибка проверки цепочки доверия сертификатов",
};

inline constexpr std::string_view kCertificateValidText = "Сертификат валиден";
// For a status outside the table; it begins with the Latin "C".
inline constexpr std::string_view kCertificateUnknownStatusText =
    "Cертификат не валиден (неизвестная ошибка)";

// The text of `status`, or kCertificateUnknownStatusText.
constexpr std::string_view certificateStatusText(std::uint32_t status) {
    return status < kCertificateStatusMessages.size() ? kCertificateStatusMessages[status]
                                                      : kCertificateUnknownStatusText;
}

// What a certificate check records for a failing status: an error code and
// the status's text as its message.
struct CertificateStatusError {
    std::error_code code;
    std::string_view message;
};

using CertificateStatusErrors = std::unordered_map<std::uint32_t, CertificateStatusError>;

// The status errors of the check made before a workflow action signs: every
// failing status gives a "workflow" error (26 can not sign, 28 signature not
// allowed for status 6, 32 certificate not valid for status 8).
const CertificateStatusErrors& checkCertificateStatusErrors();

}  // namespace nuvex::orvo::crypto
