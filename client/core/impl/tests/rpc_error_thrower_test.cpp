/*
 * Checks how RpcErrorThrower turns a code, a category name and a message into a thrown
 * std::system_error: a known name keeps its category and code, another name gives client_core with
 * code 8. Both tests go through thrown(), which catches the exception and returns it for
 * inspection.
 */
#include "core/rpc_error_thrower.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <system_error>

namespace nuvex::orvo::client::core {
namespace {

std::system_error thrown(int code, const std::string& category, const std::string& message) {
    try {
        RpcErrorThrower()(code, category, message);
    } catch (const std::system_error& e) {
        return e;
    }
    ADD_FAILURE() << "did not throw";
    return std::system_error(std::error_code());
}

TEST(RpcErrorThrowerTest, KnownCategoriesKeepTheirCodes) {
    for (const char* name : {"zip", "xmldsig", "xml", "workflow", "abstract_workflow", "pbconvert", "curl",
                             "http", "crypto", "service.data", "service.workflow", "service.admin",
                             "service.monit", "nginx", "service.journal", "client_core"}) {
        const auto e = thrown(5, name, "remote text");
        EXPECT_STREQ(e.code().category().name(), name);
        EXPECT_EQ(e.code().value(), 5);
        EXPECT_THAT(e.what(), ::testing::StartsWith("remote text"));
    }
    // With no message, what() is just the category's own text; with one, that text may follow it,
    // hence StartsWith above.
    EXPECT_EQ(std::string(thrown(17, "nginx", "").what()), "Nginx error");
}

TEST(RpcErrorThrowerTest, OtherNamesBecomeServerError) {
    // Names match exactly: a capital S or a leading space is enough to miss. The 5 is dropped, the
    // message stays.
    for (const char* name : {"Service.data", "", "pbrpc", "orvo_crypto", "win32", "curl_multi", " zip"}) {
        const auto e = thrown(5, name, "remote text");
        EXPECT_STREQ(e.code().category().name(), "client_core") << name;
        EXPECT_EQ(e.code().value(), 8);
        EXPECT_THAT(e.what(), ::testing::StartsWith("remote text"));
    }
    EXPECT_EQ(std::string(thrown(5, "unknown", "").what()), "server error");
}

}  // namespace
}  // namespace nuvex::orvo::client::core
