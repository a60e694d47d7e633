#include "http_server/headers.h"

#include "crypto/secure.h"

#include <cctype>

namespace nuvex::orvo::client::http_server {

namespace {

char lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

}  // namespace

std::size_t CaseBlindHash::operator()(std::string_view name) const noexcept {
    std::size_t sum = 0;
    for (char c : name) sum += static_cast<unsigned char>(lower(c));
    return sum;
}

bool CaseBlindEqual::operator()(std::string_view a, std::string_view b) const noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

Headers::Headers(std::initializer_list<Map::value_type> entries) {
    for (const auto& [name, value] : entries) set(name, value);
}

Headers& Headers::operator=(const Headers& other) {
    if (this != &other) {
        wipeCredentials();
        map_ = other.map_;
    }
    return *this;
}

Headers& Headers::operator=(Headers&& other) noexcept {
    if (this != &other) {
        wipeCredentials();
        map_ = std::move(other.map_);
        other.map_.clear();
    }
    return *this;
}

Headers::~Headers() {
    wipeCredentials();
}

const std::string* Headers::find(std::string_view name) const {
    // The map's key type is std::string: no heterogeneous lookup before C++20
    // unordered containers with transparent hashes, which GCC 12 lacks here.
    auto it = map_.find(std::string(name));
    return it == map_.end() ? nullptr : &it->second;
}

void Headers::set(std::string name, std::string value) {
    auto it = map_.find(name);
    if (it == map_.end()) {
        map_.emplace(std::move(name), std::move(value));
        return;
    }
    if (it->second.starts_with("Basic ")) crypto::secureWipe(it->second.size(), it->second.data(), nullptr);
    it->second = std::move(value);
}

void Headers::clear() {
    wipeCredentials();
    map_.clear();
}

void Headers::wipeCredentials() noexcept {
    auto it = map_.find("Authorization");
    if (it != map_.end() && it->second.starts_with("Basic ")) {
        crypto::secureWipe(it->second.size(), it->second.data(), nullptr);
    }
}

}  // namespace nuvex::orvo::client::http_server
