// Names that the platform's tokens and records carry, indexed by their
// enumeration value: user roles, rights, attachment kinds and the token
// signature algorithms. The desktop program uses the same spellings: never
// change or reorder them.
#pragma once

#include <array>
#include <string_view>

namespace nuvex::orvo {

inline constexpr std::array<std::string_view, 6> kRoleNames = {
    "USER", "OBSERVER", "ADMIN", "INFORMATION_SYSTEM", "GENERAL_ADMIN", "OPERATOR",
};

inline constexpr std::array<std::string_view, 11> kRightNames = {
    "ADMIN_OF_CHARGES",
    "GENERAL_ADMIN_OF_CHARGES",
    "WORKFLOW_TRANSFER",
    "SENDING_TO_SMEV",
    "NO_SENDING_TO_SMEV",
    "ESIA_AUTH",
    "ESIA_DATA",
    "DPC_DATA",
    "SMEV",
    "SIGNATURE_SERVICE",
    "CA_SERVICE",
};

inline constexpr std::array<std::string_view, 4> kAttachmentKindNames = {
    "DOCUMENT_DATA",
    "SOAP_REQUEST",
    "FTP_ATTACHMENT",
    "SIGNATURE",
};

inline constexpr std::array<std::string_view, 2> kTokenSignatureAlgorithmNames = {
    "HS256",
    "HGOSTR34112012-256",
};

}  // namespace nuvex::orvo
