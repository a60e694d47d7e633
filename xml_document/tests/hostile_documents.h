// Documents that hit the parser's bounds, made in the test rather than
// checked in.
#pragma once

#include <cstddef>
#include <string>

namespace nuvex::orvo::xml::testing {

// `depth` elements nested in one another.
inline std::string nested(std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += "<a>";
    text += "x";
    for (std::size_t i = 0; i < depth; ++i) text += "</a>";
    return text;
}

// One entity of `size` characters referenced `references` times, in text or
// in an attribute: each reference is small, each expansion large, and the
// expansion count stays far below the security manager's limit.
inline std::string quadratic(std::size_t size, std::size_t references, bool inAttribute) {
    std::string refs;
    for (std::size_t i = 0; i < references; ++i) refs += "&e;";
    return "<!DOCTYPE r [<!ENTITY e \"" + std::string(size, 'x') + "\">]>" +
           (inAttribute ? "<r a=\"" + refs + "\"/>" : "<r>" + refs + "</r>");
}

}  // namespace nuvex::orvo::xml::testing
