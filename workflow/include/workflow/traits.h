// The event context that the core hands with every event of a workflow.
#pragma once

#include <boost/uuid/uuid.hpp>

#include <optional>

namespace nuvex::orvo::workflow {

// The caller's context of one event, carried unchanged into the execution
// context; the engine never reads it.
struct EventContext {
    std::optional<boost::uuids::uuid> uuid;
};

}  // namespace nuvex::orvo::workflow
