#include "netcall/request.h"

#include <cstdint>

namespace nuvex::orvo::http::client {
namespace {

// ASCII folding only: header names are ASCII, and the result must not depend
// on the process locale or on the signedness of char.
unsigned char lower(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

}  // namespace

std::size_t IRequest::HeadersHash::operator()(const std::string& name) const noexcept {
    // The sum of the folded bytes in a wrapping 32-bit word.
    std::uint32_t sum = 0;
    for (char c : name) sum += lower(c);
    return sum;
}

bool IRequest::HeadersIequals::operator()(const std::string& a, const std::string& b) const noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace nuvex::orvo::http::client

#include "header_wipe.h"

#include "utils/wipe.h"

namespace nuvex::orvo::http::client {

void wipeValues(IRequest::Headers& headers) {
    for (auto& [name, value] : headers) wipeWithRandomBytes(value.data(), value.size());
}

}  // namespace nuvex::orvo::http::client
