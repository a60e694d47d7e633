// GoogleTest helpers that check a specific error, never just "it threw".
//
//   EXPECT_THAT([&] { fromBase64Fast("!"); }, ThrowsError("utils", 6));
#pragma once

#include <gmock/gmock.h>

#include <functional>
#include <string>
#include <system_error>

namespace nuvex::orvo::testing {

// Matches a callable that throws a std::system_error (Exception included)
// whose category has `category` as its name and whose code is `code`.
MATCHER_P2(ThrowsError, category, code,
           std::string("throws ") + std::string(category) + " error " + ::testing::PrintToString(code)) {
    try {
        arg();
    } catch (const std::system_error& e) {
        *result_listener << "threw " << e.code().category().name() << " " << e.code().value() << " ("
                         << e.what() << ")";
        return std::string(e.code().category().name()) == std::string(category) &&
               e.code().value() == static_cast<int>(code);
    } catch (const std::exception& e) {
        *result_listener << "threw a non-system error: " << e.what();
        return false;
    }
    *result_listener << "did not throw";
    return false;
}

}  // namespace nuvex::orvo::testing
