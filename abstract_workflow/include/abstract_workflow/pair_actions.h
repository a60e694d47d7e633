// Pairs of the workflow language: "make_pair" joins two values of any type
// (empty ones included), "first_pair_value" and "second_pair_value" take them
// apart again. A pair argument accepts a pair, or the empty text for a pair
// of two empty values; anything else is abstract_workflow error 1. Stateless.
#pragma once

#include "abstract_workflow/functor.h"

#include <any>
#include <utility>

namespace nuvex::orvo::abstract_workflow::action {

using Pair = std::pair<std::any, std::any>;

template <class Traits>
class MakePair : public Functor<Traits, MakePair<Traits>, boost::fusion::vector<std::any, std::any>, Pair> {
public:
    static constexpr const char* kName = "make_pair";
    MakePair() : MakePair::Functor({"first", "second"}) {}
    Pair operator()(ExecutionContext<Traits>&, std::any first, std::any second) const {
        return Pair(std::move(first), std::move(second));
    }
};

template <class Traits>
class FirstPairValue : public Functor<Traits, FirstPairValue<Traits>, boost::fusion::vector<Pair>, std::any> {
public:
    static constexpr const char* kName = "first_pair_value";
    FirstPairValue() : FirstPairValue::Functor({"pair"}) {}
    std::any operator()(ExecutionContext<Traits>&, Pair pair) const { return std::move(pair.first); }
};

template <class Traits>
class SecondPairValue
    : public Functor<Traits, SecondPairValue<Traits>, boost::fusion::vector<Pair>, std::any> {
public:
    static constexpr const char* kName = "second_pair_value";
    SecondPairValue() : SecondPairValue::Functor({"pair"}) {}
    std::any operator()(ExecutionContext<Traits>&, Pair pair) const { return std::move(pair.second); }
};

}  // namespace nuvex::orvo::abstract_workflow::action
