/*
 * Guards constant tables whose entries must agree with values defined elsewhere: reply headers
 * with the error category, role names with the login roles, and the empty file reference with the
 * nil UUID. It also fixes the numbers behind several named values and what a lookup returns when
 * it finds nothing.
 */
#include "utils/constants/core_server.h"
#include "utils/constants/document_data.h"
#include "utils/constants/platform_names.h"
#include "utils/constants/service_actions.h"
#include "utils/constants/signing_actions.h"
#include "utils/constants/workflow_environment.h"
#include "utils/errors/client_core.h"

#include <boost/uuid/nil_generator.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <gtest/gtest.h>

#include <string>

namespace nuvex::orvo {
namespace {

TEST(CoreServer, LoginReplyHeadersAndRoles) {
    using namespace client::core;
    // ASSERT rather than EXPECT: a shorter table must end the test before the indexing below.
    ASSERT_EQ(kPermissionDeniedHeaders.size(), 4u);
    EXPECT_EQ(kPermissionDeniedHeaders[0], HttpHeader("Content-Length", "0"));
    EXPECT_EQ(kPermissionDeniedHeaders[3].first, "X-ORVO-Error-Category");
    EXPECT_EQ(kPermissionDeniedHeaders[3].second, errorCategory().name());
    // The role refusal's code and message are those of the category.
    EXPECT_EQ(kPermissionDeniedHeaders[2].second, std::to_string(static_cast<int>(Error::PermissionDenied)));
    EXPECT_EQ(kPermissionDeniedHeaders[1].second, errorCategory().message(403));
    EXPECT_EQ(kEmptyReplyHeaders[0], HttpHeader("Content-Length", "0"));

    // The login roles are spelled as the platform's role names.
    EXPECT_EQ(kRoleNames[0], kUserRole);
    EXPECT_EQ(kRoleNames[5], kOperatorRole);
    // Role matching is exact, so "user" is refused though "USER" passes, and a known-looking name
    // such as "ADMIN" or an empty one is refused too.
    for (auto [role, accepted] :
         {std::pair{"USER", true}, {"OPERATOR", true}, {"ADMIN", false}, {"user", false}, {"", false}}) {
        EXPECT_EQ(isLoginRole(role), accepted) << role;
    }
}

TEST(DocumentData, EmptyFileReferenceIsThePrefixAndTheNilUuid) {
    // Compared with a freshly composed string, so changing the prefix without the full constant
    // fails here.
    EXPECT_EQ(workflow::kEmptyFileReference, std::string(workflow::kFileReferencePrefix) +
                                                 boost::uuids::to_string(boost::uuids::nil_uuid()));
}

TEST(NamedValues, LookUpBothWays) {
    using namespace workflow;
    EXPECT_EQ(valueOf(schema::kSimpleTypes, "datetime"), 6);
    // Zero is a real value, which is why a missing name gives nullopt instead of a number.
    EXPECT_EQ(valueOf(schema::kSimpleTypes, "boolean"), 0);
    EXPECT_EQ(valueOf(schema::kCompoundKinds, "one_of"), 1);
    EXPECT_EQ(valueOf(kQueueFilterConditions, "contains"), 6);
    // Unknown names and names in another case both find nothing. In the other direction an unknown
    // number gives an empty string.
    EXPECT_EQ(valueOf(schema::kSimpleTypes, "file"), std::nullopt);
    EXPECT_EQ(valueOf(schema::kSimpleTypes, "Boolean"), std::nullopt);
    EXPECT_EQ(nameOf(kBookingStates, 1), "PRE-BOOKED");
    EXPECT_EQ(nameOf(kBookingStates, 4), "");
}

}  // namespace
}  // namespace nuvex::orvo
