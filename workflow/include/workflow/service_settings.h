// ServiceSettings: the settings of one service of an information system as
// the platform keeps them: where the service is reached, the sender's code
// and name, and further settings as compact JSON (an object or an array).
// A fresh record has every field absent. Handed between actions by shared
// pointer and never changed once returned.
#pragma once

#include <optional>
#include <string>

namespace nuvex::orvo::workflow::action {

struct ServiceSettings {
    std::optional<std::string> url;
    std::optional<std::string> sender_code;
    std::optional<std::string> sender_name;
    std::optional<std::string> additional_settings;
};

}  // namespace nuvex::orvo::workflow::action
