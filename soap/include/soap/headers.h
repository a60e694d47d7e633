// The header map the SOAP layer reads and writes: an unordered multimap from
// header name to value (UTF-8) whose hashing and name comparison ignore
// letter case (the hash is the sum of the lower-cased bytes of the name, as
// the service's other header maps have it). Inserting never replaces an
// entry of the same name.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace nuvex::orvo::soap {

struct CaseBlindHash {
    std::size_t operator()(const std::string& name) const;
};

struct CaseBlindEqual {
    bool operator()(const std::string& a, const std::string& b) const;
};

using Headers = std::unordered_multimap<std::string, std::string, CaseBlindHash, CaseBlindEqual>;

// The value of the first entry the map holds for `name`, case ignored.
std::optional<std::string> findHeader(const Headers& headers, const std::string& name);

}  // namespace nuvex::orvo::soap
