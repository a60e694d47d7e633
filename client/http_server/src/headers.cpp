#include "http_server/headers.h"

#include "crypto/secure.h"

#include <cctype>
#include <cstdint>
#include <random>

namespace nuvex::orvo::client::http_server {

namespace {

char lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// The key of the process's header hashes.
std::uint64_t headerHashKey() {
    static const std::uint64_t key = [] {
        std::random_device device;
        return (static_cast<std::uint64_t>(device()) << 32) ^ device();
    }();
    return key;
}

}  // namespace

std::size_t CaseBlindHash::operator()(std::string_view name) const noexcept {
    // FNV-1a over the lower-cased bytes, started from the process's key and
    // finished with a 64-bit mix, so that every byte reaches every bit.
    std::uint64_t h = 0xcbf29ce484222325ull ^ headerHashKey();
    for (char c : name) {
        h ^= static_cast<unsigned char>(lower(c));
        h *= 0x100000001b3ull;
    }
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return static_cast<std::size_t>(h);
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
