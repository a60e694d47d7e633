// EpguHistoryItem: one entry of a workflow's history of status events of the
// state services portal, as the platform lists it. The history enumerator
// yields these values; the EPGU history readers take fields out of them.
#pragma once

#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/uuid/uuid.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace nuvex::orvo::workflow {

struct EpguHistoryOwner {
    std::optional<std::string> last_name;
    std::optional<std::string> first_name;
    std::optional<std::string> middle_name;
    std::optional<std::string> person_group_id;
};

struct EpguHistoryItem {
    boost::uuids::uuid history_item_id{};
    boost::posix_time::ptime time;  // not-a-date-time by default
    // Listed by the platform with the entry; nothing here reads it.
    std::optional<boost::uuids::uuid> processed_by;
    std::optional<std::string> message;
    boost::uuids::uuid workflow_id{};
    std::int64_t order_id = 0;
    std::string event_type;
    std::string status;
    std::optional<std::string> extra_data;  // JSON text
    std::optional<EpguHistoryOwner> owner;
};

}  // namespace nuvex::orvo::workflow
