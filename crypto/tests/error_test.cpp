/*
 * Pins the texts and the category name behind the library's error codes, so a change to either is
 * noticed here. Each enumerator is turned into a std::error_code and its message is compared with
 * the table.
 */
#include "crypto/error.h"

#include <gtest/gtest.h>

namespace nuvex::orvo::crypto {
namespace {

TEST(CryptoError, EveryCodeHasItsText) {
    // Messages are compared byte for byte, so a text must be changed here and in the category
    // together.
    const std::pair<Error, const char*> table[] = {
        {Error::NoError, "Ошибки нет"},
        {Error::SignerInfoParse, "Не удалось разобрать стуртуру SignerInfo"},
        {Error::InvalidSignedAttributes, "Неверный набор подписанных атрибутов"},
        {Error::InvalidCertificateDer, "Неверный данные сертификата в кодировке DER"},
        {Error::InvalidCrlDer, "Неверный данные CRL в кодировке DER"},
        {Error::InvalidRequestDer, "Неверный данные запроса на сертификат в кодировке DER"},
        {Error::UnrecognizedData, "Данные не распознаны"},
        {Error::ProviderNotFound, "Криптопровайдер не найден"},
        {Error::NoCertificateInPkcs12, "В контейнере PKCS#12 не найден сертификат"},
        {Error::NoCertificate, "Сертификат остутствует"},
        {Error::CertificateNotValid, "Сертификат не валиден"},
        {Error::InvalidRequest, "Запрос на сертификат неверно сформирован"},
    };
    for (const auto& [code, text] : table) {
        // The implicit conversion selects the category, which the next check confirms by name.
        std::error_code ec = code;
        EXPECT_STREQ(ec.category().name(), "orvo_crypto");
        EXPECT_EQ(ec.message(), text) << static_cast<int>(code);
    }
    // A number without a text of its own gets a fallback message that includes it.
    EXPECT_EQ(errorCategory().message(12), "Неизвестная ошибка с кодом 12");
}

}  // namespace
}  // namespace nuvex::orvo::crypto
