// VerifiedTokens: the local tokens whose header and signature have been
// checked, so that the next call with the same token only checks its time.
//
// Verifying a token (decoding three parts, reading two JSON documents and an
// HMAC) costs several times more than the rest of a call, and the
// interface sends the same token with every call. The signing key does not
// change while the service runs, so a token once verified stays verified;
// its time is checked on every use. Tokens are kept as SHA-256 digests, not
// as text. Bounded: the set is emptied when it is full. Any thread.
#pragma once

#include <boost/uuid/uuid.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <shared_mutex>
#include <string_view>
#include <unordered_map>

namespace nuvex::orvo::client::core::aux {

class VerifiedTokens {
public:
    using Digest = std::array<unsigned char, 32>;

    struct Entry {
        boost::uuids::uuid sid;
        std::uint64_t iat = 0;
        std::uint64_t exp = 0;
    };

    static constexpr std::size_t kCapacity = 4096;

    static Digest digest(std::string_view token);

    std::optional<Entry> find(const Digest& digest) const;
    void insert(const Digest& digest, const Entry& entry);

private:
    struct DigestHash {
        std::size_t operator()(const Digest& d) const noexcept;
    };

    mutable std::shared_mutex mutex_;
    std::unordered_map<Digest, Entry, DigestHash> entries_;
};

}  // namespace nuvex::orvo::client::core::aux
