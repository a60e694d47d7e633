/*
 * Pins the user-visible text of each certificate status and the error codes the statuses map to.
 * Two tables are compared side by side, one giving client_core codes and the other workflow codes,
 * and both must carry the same text that certificateStatusText returns.
 */
#include "crypto/certificate_status.h"

#include <gtest/gtest.h>

#include <iterator>

namespace nuvex::orvo::crypto {
namespace {

TEST(CertificateStatus, TextsAreKeptExactly) {
    EXPECT_EQ(certificateStatusText(0), "Сертификат валиден");
    EXPECT_EQ(certificateStatusText(3), "Истек срок действия ключа ЭП");
    // Compared byte for byte, spelling included, so any edit to a text shows up here.
    EXPECT_EQ(certificateStatusText(7), "Ошибка криптографиии при проверке цепочки доверия сертификатов");
    EXPECT_EQ(certificateStatusText(8), "Ошибка проверки цепочки доверия сертификатов");
    // The unknown status's text begins with the Latin "C", the others with the Cyrillic "С".
    for (std::uint32_t status : {9u, 4294967295u}) {
        EXPECT_EQ(certificateStatusText(status), "Cертификат не валиден (неизвестная ошибка)");
    }
    EXPECT_EQ(certificateStatusText(9)[0], 'C');
    // The Cyrillic letter takes two bytes in UTF-8, D0 A1, hence substr of two; the Latin one is a
    // single byte.
    EXPECT_EQ(certificateStatusText(1).substr(0, 2), "\xD0\xA1");
}

// Each failing status turns into its error in both tables, with the status's text.
TEST(CertificateStatus, StatusErrors) {
    // Several statuses share a code: 2 and 3 both give 16 in the core table, for example, so a
    // status cannot be recovered from its code and only the message tells them apart.
    struct Case {
        std::uint32_t status;
        int coreCode;
        int checkCode;
    } cases[] = {{1, 19, 26}, {2, 16, 26}, {3, 16, 26}, {4, 19, 32},
                 {5, 19, 28}, {6, 19, 28}, {7, 19, 26}, {8, 19, 32}};
    const auto& core = coreCertificateStatusErrors();
    const auto& check = checkCertificateStatusErrors();
    // Equal sizes together with the lookups below prove that the tables hold statuses 1 to 8 and
    // nothing else; success, status 0, has no entry.
    EXPECT_EQ(core.size(), std::size(cases));
    EXPECT_EQ(check.size(), std::size(cases));
    for (const auto& c : cases) {
        // at throws for a missing status, so a gap in a table fails the test instead of adding an
        // empty entry.
        const auto& coreError = core.at(c.status);
        EXPECT_STREQ(coreError.code.category().name(), "client_core") << c.status;
        EXPECT_EQ(coreError.code.value(), c.coreCode) << c.status;
        EXPECT_EQ(coreError.message, certificateStatusText(c.status));
        const auto& checkError = check.at(c.status);
        EXPECT_STREQ(checkError.code.category().name(), "workflow") << c.status;
        EXPECT_EQ(checkError.code.value(), c.checkCode) << c.status;
        EXPECT_EQ(checkError.message, certificateStatusText(c.status));
    }
}

}  // namespace
}  // namespace nuvex::orvo::crypto
