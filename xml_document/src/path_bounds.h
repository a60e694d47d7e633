// Paths a parser or a stylesheet may reach: what the schema validator and
// the XSLT resolver both check a referenced file against.
#pragma once

#include <filesystem>
#include <system_error>

namespace nuvex::orvo::xml {

// The path made absolute with its links and dot segments resolved as far as
// they exist; lexically normal where the file system cannot tell.
inline std::filesystem::path canonicalOf(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::path result = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
    return ec ? std::filesystem::absolute(path).lexically_normal() : result;
}

// Whether `path` lies at or below `root`, segment by segment.
inline bool inside(const std::filesystem::path& path, const std::filesystem::path& root) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (r->empty()) continue;  // a trailing separator
        if (p == path.end() || *p != *r) return false;
    }
    return true;
}

}  // namespace nuvex::orvo::xml
