/*
 * Remembers checked tokens by SHA-256 digest in a bounded map. Lookups share the lock, while an
 * insertion takes it alone.
 */
#include "verified_tokens.h"

#include <openssl/evp.h>

#include <cstring>
#include <mutex>
#include <stdexcept>

namespace nuvex::orvo::client::core::aux {

VerifiedTokens::Digest VerifiedTokens::digest(std::string_view token) {
    Digest d{};
    unsigned int size = 0;
    if (EVP_Digest(token.data(), token.size(), d.data(), &size, EVP_sha256(), nullptr) != 1 ||
        size != d.size()) {
        throw std::runtime_error("SHA-256 of a token failed");
    }
    return d;
}

std::size_t VerifiedTokens::DigestHash::operator()(const Digest& d) const noexcept {
    std::size_t h;
    // Digest bytes are already evenly spread, so the first ones serve as the hash without mixing.
    std::memcpy(&h, d.data(), sizeof h);
    return h;
}

std::optional<VerifiedTokens::Entry> VerifiedTokens::find(const Digest& digest) const {
    std::shared_lock lock(mutex_);
    auto it = entries_.find(digest);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

void VerifiedTokens::insert(const Digest& digest, const Entry& entry) {
    std::unique_lock lock(mutex_);
    // Tested before the key is looked up, so at 4096 entries even storing a known digest again
    // empties the map first.
    if (entries_.size() >= kCapacity) entries_.clear();
    entries_[digest] = entry;
}

}  // namespace nuvex::orvo::client::core::aux
