// The text with which a workflow reports a caught exception: Boost's verbose
// diagnostic information of it (throw location, dynamic type, what() and the
// attached error information), followed directly by
// "(workflow_id: <uuid>, type: <type>, stateId: <state>)" of the workflow
// running the action. Shared by the actions that show or log errors; URLs in
// it lose their credentials.
#pragma once

#include "abstract_workflow/execution_context.h"
#include "abstract_workflow/workflow.h"

#include <boost/uuid/uuid_io.hpp>

#include <exception>
#include <string>

namespace nuvex::orvo::workflow {

// Boost's verbose diagnostic information, every URL in it without its user
// name and password (transfer errors carry the URL they failed on).
std::string diagnosticText(const std::exception& error);
// "scheme://user:password@host/..." becomes "scheme://host/...".
std::string withoutUrlCredentials(std::string text);
std::string workflowSuffix(const boost::uuids::uuid& id, const std::string& type, const std::string& stateId);

// "" for an empty error. An error that is not a std::exception propagates.
// REQUIRES: the context has its workflow.
template <class Traits>
std::string workflowErrorText(const abstract_workflow::ExecutionContext<Traits>& context,
                              const std::exception_ptr& error) {
    if (!error) return {};
    auto workflow = context.workflow;
    std::string text;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        text = diagnosticText(e);
    }
    auto state = workflow->currentState();  // read under the workflow's lock
    return text + workflowSuffix(workflow->id(), workflow->chart()->type, state ? state->id : std::string());
}

}  // namespace nuvex::orvo::workflow
