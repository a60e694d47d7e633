// Transfer settings held by value, for users whose own settings live in
// objects of another kind (protobuf messages, QML objects): they fill the
// fields and hand the object to a factory. A proxy password is overwritten
// when the object goes.
#pragma once

#include "netcall/settings.h"

#include <cstdint>
#include <optional>
#include <string>

namespace nuvex::orvo::http::client {

struct ProxyFields {
    std::string address;
    std::uint32_t port = 0;
    std::optional<std::string> username;
    std::optional<std::string> password;
    std::optional<std::string> noProxy;
};

struct SettingsFields {
    std::optional<std::int64_t> connectTimeout;
    std::optional<std::int64_t> timeout;
    // ISettings::totalTimeout: absent gives the default, 0 no bound.
    std::optional<std::int64_t> totalTimeout;
    bool keepAlive = true;
    std::optional<std::string> userAgent;
    // Absent: no proxy.
    std::optional<ProxyFields> proxy;
};

class ValueProxySettings final : public IProxySettings {
public:
    explicit ValueProxySettings(ProxyFields fields) : fields_(std::move(fields)) {}
    ValueProxySettings(const ValueProxySettings&) = default;
    ValueProxySettings& operator=(const ValueProxySettings&) = delete;
    ~ValueProxySettings() override;

    const std::string& address() const override { return fields_.address; }
    std::uint32_t port() const override { return fields_.port; }
    const std::optional<std::string>& username() const override { return fields_.username; }
    const std::optional<std::string>& password() const override { return fields_.password; }
    const std::optional<std::string>& noProxy() const override { return fields_.noProxy; }

private:
    ProxyFields fields_;
};

class ValueSettings : public ISettings {
public:
    explicit ValueSettings(SettingsFields fields);
    ValueSettings(const ValueSettings&) = delete;
    ValueSettings& operator=(const ValueSettings&) = delete;

    const std::optional<std::int64_t>& connectTimeout() const override { return connectTimeout_; }
    const std::optional<std::int64_t>& timeout() const override { return timeout_; }
    bool keepAlive() const override { return keepAlive_; }
    const IProxySettings* proxy() const override { return proxy_ ? &*proxy_ : nullptr; }
    const std::optional<std::string>& userAgent() const override { return userAgent_; }
    bool verbose() const override { return false; }
    std::optional<std::int64_t> totalTimeout() const override { return totalTimeout_; }

private:
    std::optional<std::int64_t> connectTimeout_;
    std::optional<std::int64_t> timeout_;
    std::optional<std::int64_t> totalTimeout_;
    bool keepAlive_;
    std::optional<std::string> userAgent_;
    std::optional<ValueProxySettings> proxy_;
};

}  // namespace nuvex::orvo::http::client
