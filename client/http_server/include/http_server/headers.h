// Headers: the header map of the local HTTP server's requests and responses.
//
// One value per name; names are compared without regard to letter case, so
// "authorization" finds "Authorization", and hashed over their lower-cased
// bytes with a key drawn at start-up, so that a client cannot pick names
// that all fall into one bucket. Setting a name that is already there
// replaces its value and keeps the name as first written.
//
// A Basic "Authorization" value is a password in Base64: it is overwritten
// with random bytes whenever the map drops it (clear, assignment,
// destruction). A map belongs to one thread at a time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

namespace nuvex::orvo::client::http_server {

struct CaseBlindHash {
    std::size_t operator()(std::string_view name) const noexcept;
};

struct CaseBlindEqual {
    bool operator()(std::string_view a, std::string_view b) const noexcept;
};

class Headers {
public:
    using Map = std::unordered_map<std::string, std::string, CaseBlindHash, CaseBlindEqual>;

    Headers() = default;
    Headers(std::initializer_list<Map::value_type> entries);
    Headers(const Headers&) = default;
    Headers(Headers&&) noexcept = default;
    Headers& operator=(const Headers& other);
    Headers& operator=(Headers&& other) noexcept;
    ~Headers();

    // The value of `name` (any case), or null.
    const std::string* find(std::string_view name) const;
    void set(std::string name, std::string value);
    void clear();

    bool empty() const { return map_.empty(); }
    std::size_t size() const { return map_.size(); }
    Map::const_iterator begin() const { return map_.begin(); }
    Map::const_iterator end() const { return map_.end(); }

private:
    void wipeCredentials() noexcept;

    Map map_;
};

}  // namespace nuvex::orvo::client::http_server
