/*
 * Keeps an event's variables in a stack of scopes, searched from the innermost outwards. At least
 * one scope must exist, which the constructor and resetScopes ensure.
 */
#include "abstract_workflow/execution_context.h"

#include "abstract_workflow/error.h"
#include "utils/exception.h"

namespace nuvex::orvo::abstract_workflow {

ExecutionContextBase::ExecutionContextBase() {
    scopes.emplace_back();
}

// Writes to the innermost scope only: it replaces a variable of that scope and hides an outer one
// of the same name.
void ExecutionContextBase::defineVar(const std::string& name, std::any value) {
    scopes.back()[name] = std::move(value);
}

void ExecutionContextBase::setVar(const std::string& name, std::any value) {
    for (auto scope = scopes.rbegin(); scope != scopes.rend(); ++scope) {
        if (auto it = scope->find(name); it != scope->end()) {
            it->second = std::move(value);
            return;
        }
    }
    // Assignment never creates a variable; an undefined name is an error.
    ORVO_THROW(Exception(Error::InvalidVarName) << SpecificErrorMessage(name));
}

// The reference points into a scope and dangles once resetScopes has run.
std::any& ExecutionContextBase::getVar(const std::string& name) {
    for (auto scope = scopes.rbegin(); scope != scopes.rend(); ++scope) {
        if (auto it = scope->find(name); it != scope->end()) return it->second;
    }
    ORVO_THROW(Exception(Error::InvalidVarName) << SpecificErrorMessage(name));
}

void ExecutionContextBase::resetScopes() {
    scopes.clear();
    scopes.emplace_back();
}

}  // namespace nuvex::orvo::abstract_workflow
