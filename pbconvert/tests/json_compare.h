// Compares JSON texts as parsed values: key order (of Struct maps above all)
// and number forms may differ between two printings of one message.
#pragma once

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <string>

namespace nuvex::orvo::testing {

inline ::testing::AssertionResult sameJson(const std::string& actual, const std::string& expected) {
    rapidjson::Document a, e;
    a.Parse(actual.c_str());
    e.Parse(expected.c_str());
    if (a.HasParseError()) return ::testing::AssertionFailure() << "not JSON: " << actual;
    if (e.HasParseError()) return ::testing::AssertionFailure() << "not JSON: " << expected;
    if (a != e) return ::testing::AssertionFailure() << actual << "\n  expected " << expected;
    return ::testing::AssertionSuccess();
}

}  // namespace nuvex::orvo::testing
