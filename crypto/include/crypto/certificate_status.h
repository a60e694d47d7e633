// Certificate statuses: the outcome codes of the certificate checks, their
// Russian texts (shown to users in verification reports) and the tables that
// turn a failing status into the error raised when a key may not sign.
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

using CertificateStatus = std::uint32_t;

namespace certificate_status {
inline constexpr CertificateStatus kValid = 0;
inline constexpr CertificateStatus kNoCertificate = 1;
inline constexpr CertificateStatus kCertificateExpired = 2;
inline constexpr CertificateStatus kKeyExpired = 3;
inline constexpr CertificateStatus kCertificateNotYetValid = 4;
inline constexpr CertificateStatus kKeyNotYetValid = 5;
inline constexpr CertificateStatus kNotForQualifiedSignatures = 6;
inline constexpr CertificateStatus kChainCryptoError = 7;
inline constexpr CertificateStatus kChainFailed = 8;
}  // namespace certificate_status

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
constexpr std::string_view certificateStatusText(CertificateStatus status) {
    return status < kCertificateStatusMessages.size() ? kCertificateStatusMessages[status]
                                                      : kCertificateUnknownStatusText;
}

// What a certificate check records for a failing status: an error code and
// the status's text as its message.
struct CertificateStatusError {
    std::error_code code;
    std::string_view message;
};

using CertificateStatusErrors = std::unordered_map<CertificateStatus, CertificateStatusError>;

// The status errors of the check made before a workflow action signs: every
// failing status gives a "workflow" error (26 can not sign, 28 signature not
// allowed for statuses 5 and 6, 32 certificate not valid for statuses 4 and
// 8): a certificate or key whose time has not begun has not expired.
const CertificateStatusErrors& checkCertificateStatusErrors();

// The status errors of the core's crypto service: "client_core" 16
// (certificate expired) for statuses 2 and 3, 19 (signature not allowed) for
// every other failing status.
const CertificateStatusErrors& coreCertificateStatusErrors();

}  // namespace nuvex::orvo::crypto
