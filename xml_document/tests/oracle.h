// Runs Debian's libxml2 and libxslt tools as independent oracles.
#pragma once

#include "testing/peer.h"

#include <string>

namespace nuvex::orvo::xml::testing {

// xmllint --xpath of one expression that yields a string or a number.
inline std::string xmllintValue(const std::string& file, const std::string& expression) {
    std::string out = orvo::testing::runPeer({"xmllint", "--xpath", expression, file}).out;
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

}  // namespace nuvex::orvo::xml::testing
