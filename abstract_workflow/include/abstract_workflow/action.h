// The action interface: every step of a workflow definition (a condition, a
// transition action, an on_enter or on_exit handler, an argument computed by
// another step) is an IAction.
//
// Two kinds exist: functors (IFunctor), whose inputs are named arguments, and
// sequences (ISequenceAction), whose input is an ordered list of children.
// Actions are built by the chart parser (setArgument, add) and immutable
// afterwards; one action tree is shared by every workflow of its type and
// executed concurrently from several threads, so execute is const and touches
// only the execution context it is given.
#pragma once

#include <any>
#include <exception>
#include <memory>
#include <string>
#include <typeindex>
#include <variant>
#include <vector>

namespace nuvex::orvo::abstract_workflow {

template <class Traits>
struct ExecutionContext;

template <class Traits>
class IAction {
public:
    virtual ~IAction() = default;
    // The declared result type, reference and const removed; void for none.
    virtual std::type_index resultType() const = 0;
    // Runs the action; an action without result returns an empty value.
    virtual std::any execute(ExecutionContext<Traits>& context) const = 0;
};

template <class Traits>
using ActionPtr = std::shared_ptr<const IAction<Traits>>;

// What a functor argument is bound to: a literal value, or an action run each
// time the argument is read (never null).
template <class Traits>
using ArgumentBinding = std::variant<std::any, ActionPtr<Traits>>;

// A binding that holds a copy of `value`.
template <class Traits>
ArgumentBinding<Traits> bindLiteral(const std::any& value) {
    return ArgumentBinding<Traits>(std::in_place_index<0>, value);
}

// A binding that holds `action`; the argument is left empty.
template <class Traits>
ArgumentBinding<Traits> bindAction(ActionPtr<Traits>&& action) {
    return ArgumentBinding<Traits>(std::in_place_index<1>, std::move(action));
}

template <class Traits>
class IFunctor : public IAction<Traits> {
public:
    // Binds the declared argument `name`, replacing an earlier binding; an
    // undeclared name: abstract_workflow error 2 with the name.
    virtual void setArgument(const std::string& name, ArgumentBinding<Traits> binding) = 0;
};

template <class Traits>
class ISequenceAction : public IAction<Traits> {
public:
    // Appends a child; no check of its result type.
    virtual void add(ActionPtr<Traits> child) { children.push_back(std::move(child)); }

    std::vector<ActionPtr<Traits>> children;
};

// Debug records, left by functors while the context's debug switch is on.
struct ArgumentDebugInfo {
    std::string name;
    std::string value;
};

struct ActionDebugInfo {
    std::string name;  // the registered name
    std::vector<std::shared_ptr<ArgumentDebugInfo>> arguments;
    std::exception_ptr error;  // null when the action completed
};

}  // namespace nuvex::orvo::abstract_workflow
