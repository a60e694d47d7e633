// Functor: the one generic implementation of IFunctor.
//
// An action class of the functor kind derives from
//   Functor<Traits, Self, boost::fusion::vector<Args...>, R>
// passes its argument names (in the order of Args) to the constructor, sets
// the defaults it has, names itself with a class constant kName (the name it
// is registered under) and writes only
//   R operator()(ExecutionContext<Traits>& context, Args... args) const;
// Functor does the rest at every run: reads each argument (its binding, else
// its default, else the type's absent value), runs nested actions, converts
// values with convertAny, calls the operator, wraps the result in std::any
// and leaves a debug record when the context asks for one.
//
// An argument of type ActionPtr<Traits> is lazy: the binding is handed over
// unrun (a nested action as it is, an empty literal as null).
//
// Built once by the parser, then only executed: execute is const and may run
// on several threads at once.
#pragma once

#include "abstract_workflow/action.h"
#include "abstract_workflow/any_conversion.h"
#include "abstract_workflow/error.h"
#include "abstract_workflow/execution_context.h"
#include "utils/exception.h"

#include <boost/date_time/gregorian/greg_date.hpp>
#include <boost/fusion/container/vector.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace nuvex::orvo::xml {
class Document;
}

namespace nuvex::orvo::abstract_workflow {

// The serialised document (the debug text of XML-document arguments).
std::string documentToString(const std::shared_ptr<xml::Document>& document);
// "" for empty, the text for a string, "<any>" otherwise.
std::string anyToDebugString(const std::any& value);
std::string bytesToDebugString(const std::vector<char>& bytes);

namespace detail {

template <class T>
std::string debugText(const T& value) {
    if constexpr (std::is_same_v<T, std::string>) {
        return value;
    } else if constexpr (std::is_same_v<T, bool>) {
        return value ? "true" : "false";
    } else if constexpr (isIntegerTarget<T>) {
        return std::to_string(value);
    } else if constexpr (std::is_same_v<T, boost::uuids::uuid>) {
        return boost::uuids::to_string(value);
    } else if constexpr (std::is_same_v<T, std::vector<char>>) {
        return bytesToDebugString(value);
    } else if constexpr (std::is_same_v<T, SharedBytes>) {
        return bytesToDebugString(value.bytes());
    } else if constexpr (std::is_same_v<T, std::shared_ptr<xml::Document>>) {
        return documentToString(value);
    } else if constexpr (std::is_same_v<T, std::any>) {
        return anyToDebugString(value);
    } else {
        return "?";
    }
}

template <class T>
struct IsActionPtr : std::false_type {};
template <class Traits>
struct IsActionPtr<std::shared_ptr<const IAction<Traits>>> : std::true_type {};

}  // namespace detail

template <class Traits, class Action, class Arguments, class R>
class Functor;

template <class Traits, class Action, class... Args, class R>
class Functor<Traits, Action, boost::fusion::vector<Args...>, R> : public IFunctor<Traits> {
public:
    using Context = ExecutionContext<Traits>;
    using Binding = ArgumentBinding<Traits>;
    using Values = std::tuple<std::decay_t<Args>...>;
    using Result = R;

    // Name i names argument i; a name given twice keeps its later index.
    explicit Functor(std::vector<std::string> names = {}) {
        for (unsigned i = 0; i < names.size(); ++i) argumentIndexes[names[i]] = i;
    }

    // Stores the default of a declared argument; an undeclared name: error 2.
    void setDefaultArgument(const std::string& name, std::any value) {
        auto it = argumentIndexes.find(name);
        if (it == argumentIndexes.end())
            ORVO_THROW(Exception(Error::InvalidArgumentName) << SpecificErrorMessage(name));
        defaultArguments[it->second] = Binding(std::in_place_index<0>, std::move(value));
    }

    void setArgument(const std::string& name, Binding binding) override {
        auto it = argumentIndexes.find(name);
        if (it == argumentIndexes.end())
            ORVO_THROW(Exception(Error::InvalidArgumentName) << SpecificErrorMessage(name));
        arguments[it->second] = std::move(binding);
    }

    std::type_index resultType() const override {
        return typeid(std::remove_cv_t<std::remove_reference_t<R>>);
    }

    std::any execute(Context& context) const override {
        std::shared_ptr<ActionDebugInfo> record;
        if (context.debug) {
            record = std::make_shared<ActionDebugInfo>();
            record->name = Action::kName;
        }
        std::any result;
        try {
            Values values;
            readAll(context, values, std::index_sequence_for<Args...>{});
            if (record) recordArguments(*record, values, std::index_sequence_for<Args...>{});
            result = invoke(context, values, std::index_sequence_for<Args...>{});
        } catch (const std::exception&) {
            if (record) {
                record->error = std::current_exception();
                context.actionRecords.push_back(std::move(record));
            }
            throw;
        }
        if (record) context.actionRecords.push_back(std::move(record));
        return result;
    }

    std::unordered_map<std::string, unsigned> argumentIndexes;
    std::unordered_map<unsigned, Binding> arguments;
    std::unordered_map<unsigned, Binding> defaultArguments;

private:
    // A lazy argument: the action itself, unrun.
    static ActionPtr<Traits> assign(const Binding& binding) {
        if (binding.index() == 1) return std::get<1>(binding);
        if (std::get<0>(binding).has_value()) ORVO_THROW(Exception(Error::InvalidArgumentType));
        return nullptr;
    }

    template <class T>
    static T evaluateArgument(Context& context, const Binding& binding) {
        if constexpr (detail::IsActionPtr<T>::value) {
            return assign(binding);
        } else if (binding.index() == 0) {
            return convertAny<T>(std::any(std::get<0>(binding)));
        } else {
            return convertAny<T>(std::get<1>(binding)->execute(context));
        }
    }

    template <class T>
    void read(Context& context, unsigned index, T& target) const {
        if (auto it = arguments.find(index); it != arguments.end()) {
            target = evaluateArgument<T>(context, it->second);
        } else if (auto def = defaultArguments.find(index); def != defaultArguments.end()) {
            target = evaluateArgument<T>(context, def->second);
        }
        // Otherwise the value-initialised element is the absent value.
    }

    template <std::size_t... I>
    void readAll(Context& context, Values& values, std::index_sequence<I...>) const {
        (read(context, static_cast<unsigned>(I), std::get<I>(values)), ...);
    }

    template <std::size_t... I>
    void recordArguments(ActionDebugInfo& record, const Values& values, std::index_sequence<I...>) const {
        std::vector<std::string> names(argumentIndexes.size());
        for (const auto& [name, index] : argumentIndexes)
            if (index < names.size()) names[index] = name;
        auto add = [&](std::size_t index, std::string text) {
            auto argument = std::make_shared<ArgumentDebugInfo>();
            if (index < names.size()) argument->name = names[index];
            argument->value = std::move(text);
            record.arguments.push_back(std::move(argument));
        };
        (add(I, detail::debugText(std::get<I>(values))), ...);
        (void)add;  // a functor without arguments
    }

    template <std::size_t... I>
    std::any invoke(Context& context, Values& values, std::index_sequence<I...>) const {
        const auto& action = static_cast<const Action&>(*this);
        if constexpr (std::is_void_v<R>) {
            action(context, std::move(std::get<I>(values))...);
            return {};
        } else if constexpr (std::is_same_v<std::remove_cv_t<std::remove_reference_t<R>>, std::any>) {
            return std::any(action(context, std::move(std::get<I>(values))...));
        } else {
            return std::any(action(context, std::move(std::get<I>(values))...));
        }
    }
};

}  // namespace nuvex::orvo::abstract_workflow
