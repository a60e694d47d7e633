// The control-flow actions of the workflow language: sequences and the
// gathering of values, conditions, loops, variables and the event's
// circumstances, and the raising and catching of failures.
//
// Conditions, bodies and handlers are lazy arguments: the action receives the
// nested action unrun and decides when and how often it runs. A lazy argument
// the definition does not bind is refused when the action would run it
// (abstract_workflow error 10, the argument's name as detail), so that a
// definition missing a "do" fails with an error instead of crashing.
//
// Tests of "and", "or", "when", "choose", "while_do" and "do_while" take
// exactly a bool (or a branch pair for "choose"), without conversion: anything
// else is std::bad_any_cast, which "try_catch" catches like any failure.
//
// Like every action these are built once by the parser and then executed
// concurrently by every workflow of the type: they keep no state, everything
// that changes lives in the execution context.
#pragma once

#include "abstract_workflow/comparison_actions.h"
#include "abstract_workflow/functor.h"
#include "abstract_workflow/get_var.h"
#include "abstract_workflow/parser.h"

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace nuvex::orvo::abstract_workflow {

template <class Traits>
class Workflow;

namespace action {

// What "in" of the loops holds: each call yields the next item, the empty
// value at the end.
using Enumerator = std::function<std::any()>;
// What "when" and "otherwise" yield for "choose": whether the branch matched,
// and its "do"'s value.
using BranchResult = std::pair<bool, std::any>;

namespace detail {

// The lazy argument `name`, refused when the definition left it unbound.
template <class Traits>
const IAction<Traits>& boundAction(const ActionPtr<Traits>& action, const char* name) {
    if (!action) ORVO_THROW(Exception(Error::InvalidArgument) << SpecificErrorMessage(name));
    return *action;
}

template <class Traits>
bool runTest(const IAction<Traits>& test, ExecutionContext<Traits>& context) {
    return std::any_cast<bool>(test.execute(context));
}

}  // namespace detail

// "sequence": runs its children in one new scope; the last child's value.
template <class Traits>
class Sequence : public ISequenceAction<Traits> {
public:
    std::type_index resultType() const override { return typeid(void); }
    std::any execute(ExecutionContext<Traits>& context) const override {
        VariableScope scope(context);
        std::any result;
        for (const auto& child : this->children) result = child->execute(context);
        return result;
    }
};

// "collection": the children's values in one list; empty values add
// nothing, a list adds its elements (one level).
template <class Traits>
class Collection : public ISequenceAction<Traits> {
public:
    std::type_index resultType() const override { return typeid(std::vector<std::any>); }
    std::any execute(ExecutionContext<Traits>& context) const override {
        std::vector<std::any> result;
        for (const auto& child : this->children) {
            auto value = child->execute(context);
            if (!value.has_value()) continue;
            if (auto* list = std::any_cast<std::vector<std::any>>(&value))
                result.insert(result.end(), std::make_move_iterator(list->begin()),
                              std::make_move_iterator(list->end()));
            else
                result.push_back(std::move(value));
        }
        return result;
    }
};

// "and": false at the first false child, whose followers do not run.
template <class Traits>
class And : public ISequenceAction<Traits> {
public:
    std::type_index resultType() const override { return typeid(bool); }
    std::any execute(ExecutionContext<Traits>& context) const override {
        for (const auto& child : this->children)
            if (!detail::runTest(*child, context)) return false;
        return true;
    }
};

// "or": true at the first true child, whose followers do not run.
template <class Traits>
class Or : public ISequenceAction<Traits> {
public:
    std::type_index resultType() const override { return typeid(bool); }
    std::any execute(ExecutionContext<Traits>& context) const override {
        for (const auto& child : this->children)
            if (detail::runTest(*child, context)) return true;
        return false;
    }
};

// "choose": in a new scope, the value of the first child whose branch
// matched; the empty value when none did.
template <class Traits>
class Choose : public ISequenceAction<Traits> {
public:
    std::type_index resultType() const override { return typeid(std::any); }
    std::any execute(ExecutionContext<Traits>& context) const override {
        VariableScope scope(context);
        for (const auto& child : this->children) {
            auto branch = std::any_cast<BranchResult>(child->execute(context));
            if (branch.first) return std::move(branch.second);
        }
        return {};
    }
};

// "when": runs "do" when "test" yields true; without "do" the branch matches
// with the empty value.
template <class Traits>
class When : public Functor<Traits, When<Traits>, boost::fusion::vector<ActionPtr<Traits>, ActionPtr<Traits>>,
                            BranchResult> {
public:
    static constexpr const char* kName = "when";
    When() : When::Functor({"test", "do"}) {}
    BranchResult operator()(ExecutionContext<Traits>& context, const ActionPtr<Traits>& test,
                            const ActionPtr<Traits>& body) const {
        if (!detail::runTest(detail::boundAction(test, "test"), context)) return {false, {}};
        if (!body) return {true, {}};
        return {true, body->execute(context)};
    }
};

// "otherwise": the branch that always matches.
template <class Traits>
class Otherwise
    : public Functor<Traits, Otherwise<Traits>, boost::fusion::vector<ActionPtr<Traits>>, BranchResult> {
public:
    static constexpr const char* kName = "otherwise";
    Otherwise() : Otherwise::Functor({"do"}) {}
    BranchResult operator()(ExecutionContext<Traits>& context, const ActionPtr<Traits>& body) const {
        return {true, detail::boundAction(body, "do").execute(context)};
    }
};

// "for": "do" once per item, the item in the loop variable "each"; the list
// of "do"'s values, empty ones included.
template <class Traits>
class For
    : public Functor<Traits, For<Traits>, boost::fusion::vector<std::string, Enumerator, ActionPtr<Traits>>,
                     std::vector<std::any>> {
public:
    static constexpr const char* kName = "for";
    For() : For::Functor({"each", "in", "do"}) {}
    std::vector<std::any> operator()(ExecutionContext<Traits>& context, const std::string& each,
                                     const Enumerator& items, const ActionPtr<Traits>& body) const {
        VariableScope scope(context);
        std::vector<std::any> result;
        for (;;) {
            auto item = items();  // an empty enumerator: std::bad_function_call
            if (!item.has_value()) break;
            context.defineVar(each, std::move(item));
            result.push_back(detail::boundAction(body, "do").execute(context));
        }
        return result;
    }
};

// "find_and_do": the value of "do" for the first item that meets
// "condition"; the enumerator is not called again after it.
template <class Traits>
class FindAndDo
    : public Functor<Traits, FindAndDo<Traits>,
                     boost::fusion::vector<std::string, Enumerator, ActionPtr<Traits>, ActionPtr<Traits>>,
                     std::any> {
public:
    static constexpr const char* kName = "find_and_do";
    FindAndDo() : FindAndDo::Functor({"item", "in", "condition", "do"}) {}
    std::any operator()(ExecutionContext<Traits>& context, const std::string& name, const Enumerator& items,
                        const ActionPtr<Traits>& condition, const ActionPtr<Traits>& body) const {
        VariableScope scope(context);
        for (;;) {
            auto item = items();
            if (!item.has_value()) return {};
            context.defineVar(name, std::move(item));
            auto found = detail::boundAction(condition, "condition").execute(context);
            const bool* matched = std::any_cast<bool>(&found);
            if (!matched) ORVO_THROW(Exception(Error::IncorrectActionReturnType));
            if (*matched) return detail::boundAction(body, "do").execute(context);
        }
    }
};

// "while_do": tests, then runs "do", while "while" yields true.
template <class Traits>
class WhileDo : public Functor<Traits, WhileDo<Traits>,
                               boost::fusion::vector<ActionPtr<Traits>, ActionPtr<Traits>>, void> {
public:
    static constexpr const char* kName = "while_do";
    WhileDo() : WhileDo::Functor({"while", "do"}) {}
    void operator()(ExecutionContext<Traits>& context, const ActionPtr<Traits>& test,
                    const ActionPtr<Traits>& body) const {
        while (detail::runTest(detail::boundAction(test, "while"), context))
            detail::boundAction(body, "do").execute(context);
    }
};

// "do_while": runs "do", then tests, while "while" yields true.
template <class Traits>
class DoWhile : public Functor<Traits, DoWhile<Traits>,
                               boost::fusion::vector<ActionPtr<Traits>, ActionPtr<Traits>>, void> {
public:
    static constexpr const char* kName = "do_while";
    DoWhile() : DoWhile::Functor({"do", "while"}) {}
    void operator()(ExecutionContext<Traits>& context, const ActionPtr<Traits>& body,
                    const ActionPtr<Traits>& test) const {
        do {
            detail::boundAction(body, "do").execute(context);
        } while (detail::runTest(detail::boundAction(test, "while"), context));
    }
};

// "var": declares (or replaces) a variable in the innermost scope.
template <class Traits>
class Var : public Functor<Traits, Var<Traits>, boost::fusion::vector<std::string, std::any>, void> {
public:
    static constexpr const char* kName = "var";
    Var() : Var::Functor({"name", "value"}) {}
    void operator()(ExecutionContext<Traits>& context, const std::string& name, std::any value) const {
        context.defineVar(name, std::move(value));
    }
};

// "set_var": assigns the innermost variable of that name; none: error 3.
template <class Traits>
class SetVar : public Functor<Traits, SetVar<Traits>, boost::fusion::vector<std::string, std::any>, void> {
public:
    static constexpr const char* kName = "set_var";
    SetVar() : SetVar::Functor({"name", "value"}) {}
    void operator()(ExecutionContext<Traits>& context, const std::string& name, std::any value) const {
        context.setVar(name, std::move(value));
    }
};

// "event_data": a copy of the data that came with the event.
template <class Traits>
class EventData : public Functor<Traits, EventData<Traits>, boost::fusion::vector<>, std::any> {
public:
    static constexpr const char* kName = "event_data";
    std::any operator()(ExecutionContext<Traits>& context) const { return context.eventData; }
};

// "current_workflow": the workflow whose event is being processed.
template <class Traits>
class CurrentWorkflow : public Functor<Traits, CurrentWorkflow<Traits>, boost::fusion::vector<>,
                                       std::shared_ptr<Workflow<Traits>>> {
public:
    static constexpr const char* kName = "current_workflow";
    std::shared_ptr<Workflow<Traits>> operator()(ExecutionContext<Traits>& context) const {
        return context.workflow;
    }
};

// "previous_state": the state being left, set only for the entered state's
// on_enter; the empty text before it.
template <class Traits>
class PreviousState : public Functor<Traits, PreviousState<Traits>, boost::fusion::vector<>, std::string> {
public:
    static constexpr const char* kName = "previous_state";
    std::string operator()(ExecutionContext<Traits>& context) const { return context.previousState; }
};

template <class Traits>
class Noop : public Functor<Traits, Noop<Traits>, boost::fusion::vector<>, void> {
public:
    static constexpr const char* kName = "noop";
    void operator()(ExecutionContext<Traits>&) const {}
};

// "try_catch": the value of "try"; when it fails (a std::exception), the
// failure becomes the context's last error and "catch" gives the value.
template <class Traits>
class TryCatch : public Functor<Traits, TryCatch<Traits>,
                                boost::fusion::vector<ActionPtr<Traits>, ActionPtr<Traits>>, std::any> {
public:
    static constexpr const char* kName = "try_catch";
    TryCatch() : TryCatch::Functor({"try", "catch"}) {}
    std::any operator()(ExecutionContext<Traits>& context, const ActionPtr<Traits>& attempt,
                        const ActionPtr<Traits>& handler) const {
        // Checked outside the handler: an unbound "try" is the definition's
        // fault, not a failure for "catch" to handle.
        const auto& tried = detail::boundAction(attempt, "try");
        try {
            return tried.execute(context);
        } catch (const std::exception&) {
            context.error = std::current_exception();
        }
        // Outside the handler, so that a failure of "catch" is not nested in
        // the one being handled.
        return detail::boundAction(handler, "catch").execute(context);
    }
};

// "throw": always fails with "message": under the last error's code when
// asked to and the last error has one, else abstract_workflow error 9.
template <class Traits>
class Throw : public Functor<Traits, Throw<Traits>, boost::fusion::vector<std::string, bool>, void> {
public:
    static constexpr const char* kName = "throw";
    Throw() : Throw::Functor({"message", "throw_last_error_code"}) {
        this->setDefaultArgument("throw_last_error_code", false);
    }
    [[noreturn]] void operator()(ExecutionContext<Traits>& context, const std::string& message,
                                 bool throwLastErrorCode) const {
        std::error_code code = Error::WorkflowException;
        if (throwLastErrorCode && context.error) {
            try {
                std::rethrow_exception(context.error);
            } catch (const std::system_error& e) {
                code = e.code();
            } catch (...) {
            }
        }
        ORVO_THROW(Exception(code, message));
    }
};

// Registers the control-flow, comparison and number actions in `parser`'s
// registries ("get_var" is the engine's own).
template <class Traits>
void registerControlActions(Parser<Traits>& parser) {
    auto& functors = parser.functors;
    auto& sequences = parser.sequences;
    sequences.template registerClass<Sequence<Traits>>("sequence");
    sequences.template registerClass<Collection<Traits>>("collection");
    functors.template registerClass<Var<Traits>>("var");
    functors.template registerClass<SetVar<Traits>>("set_var");
    functors.template registerClass<EventData<Traits>>("event_data");
    functors.template registerClass<CurrentWorkflow<Traits>>("current_workflow");
    functors.template registerClass<For<Traits>>("for");
    functors.template registerClass<DoWhile<Traits>>("do_while");
    functors.template registerClass<WhileDo<Traits>>("while_do");
    functors.template registerClass<FindAndDo<Traits>>("find_and_do");
    sequences.template registerClass<Choose<Traits>>("choose");
    functors.template registerClass<When<Traits>>("when");
    functors.template registerClass<Otherwise<Traits>>("otherwise");
    functors.template registerClass<TryCatch<Traits>>("try_catch");
    functors.template registerClass<Throw<Traits>>("throw");
    functors.template registerClass<Not<Traits>>("not");
    sequences.template registerClass<Or<Traits>>("or");
    sequences.template registerClass<And<Traits>>("and");
    functors.template registerClass<Equals<Traits>>("equals");
    functors.template registerClass<GreaterThan<Traits>>("greater_then");
    functors.template registerClass<LessThan<Traits>>("less_than");
    functors.template registerClass<NotEquals<Traits>>("not_equals");
    functors.template registerClass<Max<Traits>>("max");
    functors.template registerClass<Min<Traits>>("min");
    functors.template registerClass<Noop<Traits>>("noop");
    functors.template registerClass<ToBool<Traits>>("to_bool");
    functors.template registerClass<Atoi<Traits>>("atoi");
    functors.template registerClass<Inc<Traits>>("inc");
    functors.template registerClass<IncCounter<Traits>>("inc_counter");
    functors.template registerClass<PreviousState<Traits>>("previous_state");
}

}  // namespace action
}  // namespace nuvex::orvo::abstract_workflow
