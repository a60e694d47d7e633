#include "url_parts.h"

#include <cctype>
#include <string_view>
#include <vector>

namespace nuvex::orvo::http::client {

std::string composeProxyUrl(const std::string& address, std::uint32_t port) {
    if (address.empty()) return {};
    std::string scheme;
    std::string rest = address;
    for (const char* prefix : {"http://", "https://"}) {
        if (rest.rfind(prefix, 0) == 0) {
            scheme = prefix;
            rest.erase(0, scheme.size());
            break;
        }
    }
    // The port goes after the host, before any path.
    const auto slash = rest.find('/');
    const std::string host = rest.substr(0, slash);
    const std::string path = slash == std::string::npos ? std::string() : rest.substr(slash);
    return scheme + host + ":" + std::to_string(port) + path;
}

std::string withoutCredentials(const std::string& url) {
    const auto scheme = url.find("://");
    const std::size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    const std::size_t end = url.find_first_of("/?#", start);
    const std::string_view authority(url.data() + start,
                                     (end == std::string::npos ? url.size() : end) - start);
    const auto at = authority.rfind('@');
    if (at == std::string_view::npos) return url;
    return url.substr(0, start) + url.substr(start + at + 1);
}

std::string redirectProtocols(const std::string& url) {
    const auto end = url.find("://");
    std::string scheme = end == std::string::npos ? std::string() : url.substr(0, end);
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme == "http") return "http,https";
    if (scheme.empty()) return "https";
    return scheme;
}

}  // namespace nuvex::orvo::http::client
