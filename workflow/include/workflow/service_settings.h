// ServiceSettings: the platform's settings record of one service of an
// information system, as "get_service_settings" fetches it and the
// service-settings actions read it. Every field is absent until the platform
// names it; `additional_settings` holds compact JSON text (an object or an
// array) that the workflow definitions interpret.
//
// A plain value, handed between actions by shared handle (ServiceSettingsPtr,
// the empty handle meaning no record) and only read once made.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace nuvex::orvo::workflow::action {

struct ServiceSettings {
    std::optional<std::string> url;
    std::optional<std::string> sender_code;
    std::optional<std::string> sender_name;
    std::optional<std::string> additional_settings;
};

using ServiceSettingsPtr = std::shared_ptr<ServiceSettings>;

}  // namespace nuvex::orvo::workflow::action
