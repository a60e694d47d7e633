// Enumerators of the schemas are named like common macros (DEBUG, INFO,
// WARNING, ERROR, ERR, CRITICAL). The generated headers must compile where
// such macros are defined, and leave them defined afterwards.
#define DEBUG 1
#define INFO 2
#define WARNING 3
#define ERROR 4
#define ERR 5
#define CRITICAL 6

#include "orvo/client/core/impl/idl/internal.pb.h"
#include "orvo/client/core/interface/idl/auth_service.pb.h"
#include "orvo/client/core/interface/idl/common.pb.h"
#include "orvo/client/core/interface/idl/crypto_service.pb.h"
#include "orvo/client/core/interface/idl/event_service.pb.h"
#include "orvo/client/core/interface/idl/settings_service.pb.h"
#include "orvo/pbconvert/idl/options.pb.h"
#include "orvo/services/common/interface/idl/common.pb.h"
#include "orvo/services/crypto/interface/idl/crypto.pb.h"
#include "orvo/services/data/interface/idl/data.pb.h"
#include "orvo/services/journal/interface/idl/journal.pb.h"
#include "orvo/services/monit/interface/idl/monit.pb.h"
#include "orvo/services/workflow/interface/idl/workflow.pb.h"

static_assert(DEBUG == 1 && INFO == 2 && WARNING == 3 && ERROR == 4 && ERR == 5 && CRITICAL == 6,
              "the generated headers give the macros back");

#include <gtest/gtest.h>

namespace nuvex::orvo {
namespace {

TEST(MacroGuard, EnumeratorsKeepTheirNames) {
    namespace journal = service::journal::proto;
    namespace core = client::core::proto;
    EXPECT_EQ(journal::Severity_Name(journal::Severity(2)), "ERROR");
    EXPECT_EQ(journal::Severity_Name(journal::Severity(3)), "CRITICAL");
    EXPECT_EQ(core::WorkflowLogger::Severity_Name(core::WorkflowLogger_Severity_DEBUG), "DEBUG");
    EXPECT_EQ(core::WorkflowLogger::Severity_Name(core::WorkflowLogger_Severity_ERR), "ERR");
}

}  // namespace
}  // namespace nuvex::orvo
