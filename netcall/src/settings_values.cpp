#include "netcall/settings_values.h"

#include "utils/wipe.h"

namespace nuvex::orvo::http::client {

ValueProxySettings::~ValueProxySettings() {
    if (fields_.password) wipeWithRandomBytes(fields_.password->data(), fields_.password->size());
}

ValueSettings::ValueSettings(SettingsFields fields)
    : connectTimeout_(fields.connectTimeout),
      timeout_(fields.timeout),
      totalTimeout_(fields.totalTimeout),
      keepAlive_(fields.keepAlive),
      userAgent_(std::move(fields.userAgent)) {
    if (fields.proxy) proxy_.emplace(std::move(*fields.proxy));
}

}  // namespace nuvex::orvo::http::client
