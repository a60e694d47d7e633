// Comparison, logical and number actions of the workflow language, and the
// comparisons of two values of any type they rest on.
//
// Values of different kinds are never equal and never ordered: the
// comparisons answer false instead of failing. Only integers compare across
// their types (an int equals a std::int64_t of the same value); a text never
// equals a number. The one failure is an unsigned 64-bit value above the
// largest std::int64_t, which raises Boost's positive_overflow.
//
// Integer arithmetic wraps in two's complement and never fails.
#pragma once

#include "abstract_workflow/functor.h"

#include <boost/lexical_cast.hpp>

#include <any>
#include <cstdint>
#include <string>
#include <vector>

namespace nuvex::orvo::abstract_workflow {

// Texts by bytes, truth values, dates, date-times, byte buffers and integers
// of any width; everything else is unequal, also to itself.
bool anyEqual(const std::any& a, const std::any& b);
// Texts by bytes (unsigned), dates and date-times by calendar (special values
// by their stored counts: -infinity first, not-a-date-time after every regular
// value, +infinity last), integers of any width; nothing else is ordered.
bool anyLess(const std::any& a, const std::any& b);
inline bool anyGreater(const std::any& a, const std::any& b) {
    return anyLess(b, a);
}

// "a + b" wrapping around, without the undefined behaviour of signed overflow.
inline std::int64_t wrappingAdd(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

namespace action {

template <class Traits>
class Not : public Functor<Traits, Not<Traits>, boost::fusion::vector<bool>, bool> {
public:
    static constexpr const char* kName = "not";
    Not() : Not::Functor({"value"}) {}
    bool operator()(ExecutionContext<Traits>&, bool value) const { return !value; }
};

template <class Traits, class Self, bool (*Compare)(const std::any&, const std::any&), bool Negate = false>
class Comparison : public Functor<Traits, Self, boost::fusion::vector<std::any, std::any>, bool> {
public:
    Comparison() : Comparison::Functor({"first", "second"}) {}
    bool operator()(ExecutionContext<Traits>&, const std::any& first, const std::any& second) const {
        return Compare(first, second) != Negate;
    }
};

template <class Traits>
class Equals : public Comparison<Traits, Equals<Traits>, anyEqual> {
public:
    static constexpr const char* kName = "equals";
};

template <class Traits>
class NotEquals : public Comparison<Traits, NotEquals<Traits>, anyEqual, true> {
public:
    static constexpr const char* kName = "not_equals";
};

template <class Traits>
class GreaterThan : public Comparison<Traits, GreaterThan<Traits>, anyGreater> {
public:
    static constexpr const char* kName = "greater_then";
};

template <class Traits>
class LessThan : public Comparison<Traits, LessThan<Traits>, anyLess> {
public:
    static constexpr const char* kName = "less_than";
};

// The earliest element that no later one orders before (Min) or after (Max);
// elements that do not order against the current pick are passed over.
template <class Traits, class Self, bool Greatest>
class Extremum : public Functor<Traits, Self, boost::fusion::vector<std::vector<std::any>>, std::any> {
public:
    Extremum() : Extremum::Functor({"collection"}) {}
    std::any operator()(ExecutionContext<Traits>&, const std::vector<std::any>& collection) const {
        if (collection.empty()) return {};
        const std::any* pick = &collection.front();
        for (const auto& element : collection)
            if (Greatest ? anyLess(*pick, element) : anyLess(element, *pick)) pick = &element;
        return *pick;
    }
};

template <class Traits>
class Max : public Extremum<Traits, Max<Traits>, true> {
public:
    static constexpr const char* kName = "max";
};

template <class Traits>
class Min : public Extremum<Traits, Min<Traits>, false> {
public:
    static constexpr const char* kName = "min";
};

// "to_bool": a text is true when it is "true", an integer when above 0;
// anything else (a bool, the empty value) is error 1.
template <class Traits>
class ToBool : public Functor<Traits, ToBool<Traits>, boost::fusion::vector<std::any>, bool> {
public:
    static constexpr const char* kName = "to_bool";
    ToBool() : ToBool::Functor({"value"}) {}
    bool operator()(ExecutionContext<Traits>&, const std::any& value) const {
        if (const auto* text = std::any_cast<std::string>(&value)) return *text == "true";
        auto number = integerFromAny<std::int64_t>(value);
        if (!number.valid) ORVO_THROW(Exception(Error::InvalidArgumentType));
        return number.value > 0;
    }
};

// "atoi": a decimal integer; unlike an integer argument, the empty text is
// no number either.
template <class Traits>
class Atoi : public Functor<Traits, Atoi<Traits>, boost::fusion::vector<std::string>, std::int64_t> {
public:
    static constexpr const char* kName = "atoi";
    Atoi() : Atoi::Functor({"value"}) {}
    std::int64_t operator()(ExecutionContext<Traits>&, const std::string& value) const {
        return boost::lexical_cast<std::int64_t>(value);
    }
};

template <class Traits>
class Inc
    : public Functor<Traits, Inc<Traits>, boost::fusion::vector<std::int64_t, std::int64_t>, std::int64_t> {
public:
    static constexpr const char* kName = "inc";
    Inc() : Inc::Functor({"value", "count"}) { this->setDefaultArgument("count", 1); }
    std::int64_t operator()(ExecutionContext<Traits>&, std::int64_t value, std::int64_t count) const {
        return wrappingAdd(value, count);
    }
};

// "inc_counter": adds "count" to an integer variable in place; the variable
// holds a std::int64_t afterwards and is left unchanged on failure.
template <class Traits>
class IncCounter
    : public Functor<Traits, IncCounter<Traits>, boost::fusion::vector<std::string, std::int64_t>, void> {
public:
    static constexpr const char* kName = "inc_counter";
    IncCounter() : IncCounter::Functor({"name", "count"}) { this->setDefaultArgument("count", 1); }
    void operator()(ExecutionContext<Traits>& context, const std::string& name, std::int64_t count) const {
        auto& variable = context.getVar(name);
        auto number = integerFromAny<std::int64_t>(variable);
        if (!number.valid) ORVO_THROW(Exception(Error::InvalidArgumentType));
        variable = wrappingAdd(number.value, count);
    }
};

}  // namespace action
}  // namespace nuvex::orvo::abstract_workflow
