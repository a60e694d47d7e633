// Runs Debian's libxml2 and libxslt tools as independent oracles.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace nuvex::orvo::xml::testing {

// Quotes one argument for /bin/sh.
inline std::string shellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

struct ToolResult {
    int status = -1;
    std::string out;
};

// Runs `program` with `arguments`, stderr discarded, and returns its exit
// status and standard output.
inline ToolResult runTool(const std::string& program, const std::vector<std::string>& arguments) {
    std::string command = program;
    for (const std::string& a : arguments) command += " " + shellQuote(a);
    command += " 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("cannot run " + program);
    ToolResult result;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) result.out.append(buffer, n);
    result.status = ::pclose(pipe);
    return result;
}

// xmllint --xpath of one expression that yields a string or a number.
inline std::string xmllintValue(const std::string& file, const std::string& expression) {
    std::string out = runTool("xmllint", {"--xpath", expression, file}).out;
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

}  // namespace nuvex::orvo::xml::testing
