#include "utils/constants/certificate_status.h"
#include "utils/constants/core_server.h"
#include "utils/constants/document_data.h"
#include "utils/constants/platform_names.h"
#include "utils/constants/service_actions.h"
#include "utils/constants/signing_actions.h"
#include "utils/constants/workflow_environment.h"
#include "utils/constants/xmldsig.h"
#include "utils/errors/client_core.h"

#include <boost/uuid/nil_generator.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <gtest/gtest.h>

#include <string>

namespace nuvex::orvo {
namespace {

TEST(CertificateStatus, TextsAreKeptExactly) {
    EXPECT_EQ(crypto::certificateStatusText(0), "Сертификат валиден");
    EXPECT_EQ(crypto::certificateStatusText(3), "Истек срок действия ключа ЭП");
    EXPECT_EQ(crypto::certificateStatusText(7),
              "Ошибка криптографиии при проверке цепочки доверия сертификатов");
    EXPECT_EQ(crypto::certificateStatusText(8), "Ошибка проверки цепочки доверия сертификатов");
    // The unknown status's text begins with the Latin "C", the others with the Cyrillic "С".
    for (std::uint32_t status : {9u, 4294967295u}) {
        EXPECT_EQ(crypto::certificateStatusText(status), "Cертификат не валиден (неизвестная ошибка)");
    }
    EXPECT_EQ(crypto::certificateStatusText(9)[0], 'C');
    EXPECT_EQ(crypto::certificateStatusText(1).substr(0, 2), "\xD0\xA1");
}

// Each failing status turns into its error in both tables, with the status's text.
TEST(CertificateStatus, StatusErrors) {
    struct Case {
        std::uint32_t status;
        int coreCode;
        int checkCode;
    } cases[] = {{1, 19, 26}, {2, 16, 26}, {3, 16, 26}, {4, 19, 26},
                 {5, 19, 26}, {6, 19, 28}, {7, 19, 26}, {8, 19, 32}};
    const auto& core = client::core::certificateStatusErrors();
    const auto& check = crypto::checkCertificateStatusErrors();
    EXPECT_EQ(core.size(), std::size(cases));
    EXPECT_EQ(check.size(), std::size(cases));
    for (const auto& c : cases) {
        const auto& coreError = core.at(c.status);
        EXPECT_STREQ(coreError.code.category().name(), "client_core") << c.status;
        EXPECT_EQ(coreError.code.value(), c.coreCode) << c.status;
        EXPECT_EQ(coreError.message, crypto::certificateStatusText(c.status));
        const auto& checkError = check.at(c.status);
        EXPECT_STREQ(checkError.code.category().name(), "workflow") << c.status;
        EXPECT_EQ(checkError.code.value(), c.checkCode) << c.status;
        EXPECT_EQ(checkError.message, crypto::certificateStatusText(c.status));
    }
}

TEST(CoreServer, LoginReplyHeadersAndRoles) {
    using namespace client::core;
    ASSERT_EQ(kPermissionDeniedHeaders.size(), 4u);
    EXPECT_EQ(kPermissionDeniedHeaders[0], HttpHeader("Content-Length", "0"));
    EXPECT_EQ(kPermissionDeniedHeaders[3].first, "X-ORVO-Error-Category");
    EXPECT_EQ(kPermissionDeniedHeaders[3].second, errorCategory().name());
    EXPECT_EQ(kEmptyReplyHeaders[0], HttpHeader("Content-Length", "0"));

    // The login roles are spelled as the platform's role names.
    EXPECT_EQ(kRoleNames[0], kUserRole);
    EXPECT_EQ(kRoleNames[5], kOperatorRole);
    for (auto [role, accepted] :
         {std::pair{"USER", true}, {"OPERATOR", true}, {"ADMIN", false}, {"user", false}, {"", false}}) {
        EXPECT_EQ(isLoginRole(role), accepted) << role;
    }
}

TEST(DocumentData, EmptyFileReferenceIsThePrefixAndTheNilUuid) {
    EXPECT_EQ(workflow::kEmptyFileReference, std::string(workflow::kFileReferencePrefix) +
                                                 boost::uuids::to_string(boost::uuids::nil_uuid()));
}

TEST(NamedValues, LookUpBothWays) {
    using namespace workflow;
    EXPECT_EQ(valueOf(schema::kSimpleTypes, "datetime"), 6);
    EXPECT_EQ(valueOf(schema::kSimpleTypes, "boolean"), 0);
    EXPECT_EQ(valueOf(schema::kCompoundKinds, "one_of"), 1);
    EXPECT_EQ(valueOf(kQueueFilterConditions, "contains"), 6);
    EXPECT_EQ(valueOf(schema::kSimpleTypes, "file"), std::nullopt);
    EXPECT_EQ(valueOf(schema::kSimpleTypes, "Boolean"), std::nullopt);
    EXPECT_EQ(nameOf(kBookingStates, 1), "PRE-BOOKED");
    EXPECT_EQ(nameOf(kBookingStates, 4), "");
}

}  // namespace
}  // namespace nuvex::orvo
