// ExecutionContext: the state of one event being processed by one workflow.
//
// The event processing creates one per event and hands it, by reference, to
// every action that runs for the event; it is never copied and never shared
// between events. It carries what actions may consult (the workflow, the
// event's data and context, the state being left, the error that led into an
// on_error state), the workflow language's variables in nested scopes, the
// debug switch with the debug records, and the coroutine handle through which
// an action may wait. One coroutine owns it, so nothing in it is locked.
#pragma once

#include "abstract_workflow/action.h"
#include "abstract_workflow/yield_context.h"

#include <any>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nuvex::orvo::abstract_workflow {

template <class Traits>
class Workflow;
template <class Traits>
struct Transition;

// The part of the context that does not depend on the traits.
struct ExecutionContextBase {
    using Scope = std::map<std::string, std::any>;

    ExecutionContextBase();

    // Inserts or replaces `name` in the innermost scope only.
    void defineVar(const std::string& name, std::any value);
    // Assigns in the innermost scope that holds `name`; none: error 3 with
    // the name.
    void setVar(const std::string& name, std::any value);
    // The stored value of the innermost scope that holds `name`, for reading
    // or changing in place; none: error 3 with the name.
    std::any& getVar(const std::string& name);
    // One empty scope, nothing else.
    void resetScopes();

    std::optional<YieldContext> yield;
    bool debug = false;
    std::any eventData;
    // Innermost last; never empty while actions run.
    std::vector<Scope> scopes;
    // The failure of the transition whose on_error state the workflow moved to.
    std::exception_ptr error;
    std::vector<std::shared_ptr<ActionDebugInfo>> actionRecords;
    std::string previousState;
};

template <class Traits>
struct ExecutionContext : ExecutionContextBase {
    std::shared_ptr<Workflow<Traits>> workflow;
    typename Traits::EventContext eventContext;
    std::shared_ptr<const Transition<Traits>> transition;
};

// Opens a scope for as long as it lives; the scope and its variables go with
// it, also when an exception unwinds.
class VariableScope {
public:
    explicit VariableScope(ExecutionContextBase& context) : context_(context) {
        context_.scopes.emplace_back();
    }
    ~VariableScope() { context_.scopes.pop_back(); }
    VariableScope(const VariableScope&) = delete;
    VariableScope& operator=(const VariableScope&) = delete;

private:
    ExecutionContextBase& context_;
};

}  // namespace nuvex::orvo::abstract_workflow
