// The transfer settings that a request reads, and their proxy part.
//
// The users of the HTTP client implement these with their own settings
// (the core server's HTTP client settings, the settings objects of the QML
// plug-ins); this library only reads them. A request reads the settings once,
// when they are handed to it (IRequest::setSettings or the factory's create),
// and keeps no pointer to them, so later changes reach only later requests.
//
// Implementations are read from the thread that creates or configures a
// request; a factory reads them under its own mutex, so an accessor must not
// call back into that factory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace nuvex::orvo::http::client {

class IProxySettings {
public:
    IProxySettings() = default;
    IProxySettings(const IProxySettings&) = default;
    IProxySettings& operator=(const IProxySettings&) = default;
    virtual ~IProxySettings() = default;

    // Host name or address of the proxy; may begin with "http://" or
    // "https://" and may carry a path. Empty: no proxy for any host.
    virtual const std::string& address() const = 0;
    virtual std::uint32_t port() const = 0;
    // Absent or empty: no proxy credentials.
    virtual const std::optional<std::string>& username() const = 0;
    // Used only together with a user name.
    virtual const std::optional<std::string>& password() const = 0;
    // libcurl's no-proxy list: comma-separated hosts reached directly.
    virtual const std::optional<std::string>& noProxy() const = 0;
};

class ISettings {
public:
    ISettings() = default;
    ISettings(const ISettings&) = default;
    ISettings& operator=(const ISettings&) = default;
    virtual ~ISettings() = default;

    // Seconds allowed for connecting; absent: libcurl's default.
    virtual const std::optional<std::int64_t>& connectTimeout() const = 0;
    // Inactivity limit in seconds: the transfer fails when it moves less than
    // one byte per second for this long. Absent: no limit.
    virtual const std::optional<std::int64_t>& timeout() const = 0;
    // True: TCP keep-alive probes and HTTP/1.1; false: HTTP/1.0.
    virtual bool keepAlive() const = 0;
    // The proxy to go through, null for none. Owned by the settings object.
    virtual const IProxySettings* proxy() const = 0;
    // The User-Agent header; absent or empty: none is sent.
    virtual const std::optional<std::string>& userAgent() const = 0;
    // True switches the transfer layer's verbose trace on.
    virtual bool verbose() const = 0;
    // Seconds a whole request may take, redirects included, however steadily
    // the peer trickles data; absent (or negative): kDefaultTotalTimeout;
    // 0: no bound, for downloads that may take any time.
    virtual std::optional<std::int64_t> totalTimeout() const { return std::nullopt; }

    // Long enough for the largest documents and updates over a slow line,
    // short enough that a peer sending two bytes a second lets go.
    static constexpr std::int64_t kDefaultTotalTimeout = 30 * 60;
};

}  // namespace nuvex::orvo::http::client
