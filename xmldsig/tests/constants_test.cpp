/*
 * Checks the fixed vocabulary of the signature code: the text behind each listed error code, the
 * shape of generated identifiers and the transform lists. The error test drives codes through
 * std::error_code, so it covers the conversion and the category together. Expected texts and URIs
 * are spelled out in full here, so a changed constant fails instead of being compared with itself.
 */
#include "xmldsig/constants.h"

#include "xmldsig/error.h"

#include <gtest/gtest.h>

#include <set>

namespace nuvex::orvo::xmldsig {
namespace {

TEST(XmldsigError, EveryCodeHasItsText) {
    const std::pair<Error, const char*> table[] = {
        {Error::UnsupportedTransform, "Алгоритм трансформации не поддерживается"},
        {Error::SignerCertificateNotFound, "Не найден сертификат подписанта"},
        {Error::SigningFailed, "Возникла внутренняя ошибка при подписании XML"},
        {Error::VerificationFailed, "Возникла внутренняя ошибка при проверке XML-подписи"},
        {Error::ElementWithoutNamespace,
         "Возникла ошибка при каноникализации XML: отсутствует namespace у элемента"},
        {Error::UnsupportedSignatureAlgorithm,
         "Алгоритм подписи, указанный в сертификате, не поддерживается"},
        {Error::XadesSchemaMismatch, "XAdES: элемент подписи не соответствует XML-схеме"},
        {Error::XadesCertificateMismatch,
         "XAdES: сертификант подписанта не соответствует информации из элемента SigningCertificate"},
        {Error::InternalError, "Внутренняя ошибка"},
        {Error::UnsupportedDigestAlgorithm, "Алгоритм расчета хэша не поддерживается"},
        {Error::XadesBadTimestamp, "XAdES: неверный формат штампа времени"},
        {Error::DuplicateId,
         "Идентификатор элемента, на который ссылается подпись, встречается в документе более одного раза"},
        {Error::TransformTooComplex, "Выражение трансформации подписи слишком сложное"},
    };
    for (const auto& [code, text] : table) {
        // Compiles only while Error is registered as an error code enum; the conversion also picks
        // the category checked next.
        std::error_code ec = code;
        EXPECT_STREQ(ec.category().name(), "xmldsig");
        EXPECT_EQ(ec.message(), text) << static_cast<int>(code);
    }
    // std::error_category compares by address, so the function has to hand out one and the same
    // object on each call.
    EXPECT_EQ(&errorCategory(), &errorCategory());
    // 0 and 14 stand for numbers outside the enum: the fallback text must carry the number itself.
    // Giving a new error the value 14 breaks the second check.
    EXPECT_EQ(errorCategory().message(0), "Неизвестная ошибка с кодом 0");
    EXPECT_EQ(errorCategory().message(14), "Неизвестная ошибка с кодом 14");
}

TEST(RandomId, VersionFourUuidText) {
    std::set<std::u16string> seen;
    for (int i = 0; i < 64; ++i) {
        auto id = randomId();
        ASSERT_EQ(id.size(), 36u);
        for (std::size_t k = 0; k < id.size(); ++k) {
            // The 8-4-4-4-12 grouping puts hyphens at 8, 13, 18 and 23, which makes 36 characters
            // with 32 hex digits. Upper case digits fail below.
            if (k == 8 || k == 13 || k == 18 || k == 23) {
                EXPECT_EQ(id[k], u'-');
            } else {
                EXPECT_TRUE((id[k] >= u'0' && id[k] <= u'9') || (id[k] >= u'a' && id[k] <= u'f'));
            }
        }
        // Index 14 opens the third group and holds the version digit.
        EXPECT_EQ(id[14], u'4');
        // Index 19 opens the fourth group. Its top two bits are fixed at 10, which leaves 8, 9, a
        // or b.
        EXPECT_TRUE(id[19] == u'8' || id[19] == u'9' || id[19] == u'a' || id[19] == u'b');
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 64u);
}

TEST(TransformLists, InTheirOrder) {
    EXPECT_EQ(exclusiveC14nTransforms(), std::vector<std::string>{"http://www.w3.org/2001/10/xml-exc-c14n#"});
    // Vector equality makes order part of the check. The enveloped transform works on nodes, so it
    // has to run before canonicalisation turns them into bytes.
    EXPECT_EQ(envelopedTransforms(),
              (std::vector<std::string>{"http://www.w3.org/2000/09/xmldsig#enveloped-signature",
                                        "http://www.w3.org/2001/10/xml-exc-c14n#"}));
    EXPECT_EQ(smevTransforms(), (std::vector<std::string>{"http://www.w3.org/2001/10/xml-exc-c14n#",
                                                          "urn://smev-gov-ru/xmldsig/transform"}));
}

}  // namespace
}  // namespace nuvex::orvo::xmldsig
