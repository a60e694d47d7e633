/*
 * Translates a protobuf workflow event into the name and value that a workflow takes as input.
 */
#include "workflow/workflow_event.h"

#include "orvo/services/workflow/interface/idl/workflow.pb.h"
#include "pbconvert/json.h"

#include <boost/uuid/string_generator.hpp>

namespace nuvex::orvo::workflow {

WorkflowEventInput workflowEventValueToAny(const service::workflow::proto::WorkflowEvent& event) {
    WorkflowEventInput input;
    input.name = event.id();
    // Document data is only the starting value: a JSON, string, integer or UUID value that is
    // present replaces it.
    if (event.has_document_data()) input.value = structToJson(event.document_data());
    if (event.has_json_value()) {
        input.value = structToJson(event.json_value());
    } else if (event.has_string_value()) {
        input.value = event.string_value();
    } else if (event.has_integer_value()) {
        input.value = static_cast<std::int64_t>(event.integer_value());
    } else if (event.has_uuid_value()) {
        // Text that is not a UUID throws here, so no input is returned.
        input.value = boost::uuids::string_generator()(event.uuid_value());
    }
    return input;
}

}  // namespace nuvex::orvo::workflow
