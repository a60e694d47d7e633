// The engine's event input from an event of the service interface.
#pragma once

#include "abstract_workflow/workflow.h"
#include "workflow/traits.h"

namespace nuvex::orvo::service::workflow::proto {
class WorkflowEvent;
}

namespace nuvex::orvo::workflow {

using WorkflowEventInput = abstract_workflow::BasicEventInput<EventContext>;

// name = the event's id; value = the JSON text of json_value, else
// string_value, integer_value (64-bit) or uuid_value (parsed; a malformed
// text throws), else the JSON text of document_data, else empty. The context
// is left empty for the caller.
WorkflowEventInput workflowEventValueToAny(const service::workflow::proto::WorkflowEvent& event);

}  // namespace nuvex::orvo::workflow
