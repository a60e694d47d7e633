// The HTTP settings of every request to the platform, made from the global
// settings: time-outs of 20 s, keep-alive on, no user agent and no proxy
// unless the settings say otherwise; the proxy is never used for
// "127.0.0.1". One object per application of the settings, shared by every
// request factory that uses it; read-only once made.
#pragma once

#include "netcall/settings.h"
#include "orvo/client/core/interface/idl/settings_service.pb.h"

namespace nuvex::orvo::client::core {

class NetcallProxySettings final : public http::client::IProxySettings {
public:
    const std::string& address() const override { return address_; }
    std::uint32_t port() const override { return port_; }
    const std::optional<std::string>& username() const override { return username_; }
    const std::optional<std::string>& password() const override { return password_; }
    const std::optional<std::string>& noProxy() const override { return noProxy_; }

    std::string address_;
    std::uint32_t port_ = 0;
    std::optional<std::string> username_;
    std::optional<std::string> password_;
    std::optional<std::string> noProxy_ = std::string("127.0.0.1");
};

class NetcallSettings final : public http::client::ISettings {
public:
    // From "server_http_settings" (the defaults for an empty message).
    explicit NetcallSettings(const proto::NetcallSettings& settings);

    const std::optional<std::int64_t>& connectTimeout() const override { return connectTimeout_; }
    const std::optional<std::int64_t>& timeout() const override { return timeout_; }
    bool keepAlive() const override { return keepAlive_; }
    const http::client::IProxySettings* proxy() const override { return useProxy_ ? &proxy_ : nullptr; }
    const std::optional<std::string>& userAgent() const override { return userAgent_; }
    bool verbose() const override { return false; }

private:
    std::optional<std::int64_t> connectTimeout_ = 20;
    std::optional<std::int64_t> timeout_ = 20;
    bool keepAlive_ = true;
    std::optional<std::string> userAgent_;
    bool useProxy_ = false;
    NetcallProxySettings proxy_;
};

}  // namespace nuvex::orvo::client::core
