// Texts of the signing actions (the results they report) and the two key
// kinds they name: "ЭП-СП", the user's own key, and "ЭП-ОВ", the key of the
// organisation. Users and the journal see these texts: keep them. Constants
// only.
#pragma once

#include <string_view>

namespace nuvex::orvo::workflow {

inline constexpr std::string_view kRequestSignedText = "Запрос успешно подписан";
inline constexpr std::string_view kRequestSignFailedText = "Ошибка подписи запроса";
inline constexpr std::string_view kAttachmentSignedText = "Вложение успешно подписано PKCS7";
inline constexpr std::string_view kAttachmentSignFailedText = "Ошибка подписи вложения PKCS7";

inline constexpr std::string_view kUserKeyKind = "ЭП-СП";
inline constexpr std::string_view kOrganisationKeyKind = "ЭП-ОВ";

}  // namespace nuvex::orvo::workflow
