// Texts that requests build from URLs and settings.
#pragma once

#include <cstdint>
#include <string>

namespace nuvex::orvo::http::client {

// The proxy URL of an address and a port: an "http://" or "https://" prefix
// is kept, ":" and the port go after the host, a path stays behind it. An
// empty address gives an empty URL.
std::string composeProxyUrl(const std::string& address, std::uint32_t port);

// The URL without the "user:password@" of its authority, for error texts and
// logs.
std::string withoutCredentials(const std::string& url);

// The protocols a redirect from `url` may lead to: https stays https, http
// may go to https, any other scheme only to itself.
std::string redirectProtocols(const std::string& url);

}  // namespace nuvex::orvo::http::client
