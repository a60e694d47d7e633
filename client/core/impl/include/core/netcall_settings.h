// The HTTP settings of every request to the platform, made from the global
// settings: time-outs of 20 s, keep-alive on, no user agent and no proxy
// unless the settings say otherwise; the proxy is never used for
// "127.0.0.1". One object per application of the settings, shared by every
// request factory that uses it; read-only once made.
#pragma once

#include "netcall/settings_values.h"
#include "orvo/client/core/interface/idl/settings_service.pb.h"

namespace nuvex::orvo::client::core {

class NetcallSettings final : public http::client::ValueSettings {
public:
    // From "server_http_settings" (the defaults for an empty message).
    explicit NetcallSettings(const proto::NetcallSettings& settings);
};

}  // namespace nuvex::orvo::client::core
