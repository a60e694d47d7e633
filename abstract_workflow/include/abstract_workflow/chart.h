// The in-memory state machine of one workflow type.
//
// Built by the chart parser and never changed afterwards; shared by every
// workflow of the type and by the run-time, read from any thread. The chart
// owns its states, states own their transitions, and transitions refer to
// states only weakly, so the strong references form a tree.
#pragma once

#include "abstract_workflow/action.h"
#include "abstract_workflow/fnv1a.h"

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace nuvex::orvo::abstract_workflow {

template <class Traits>
struct State;

template <class Traits>
struct Transition {
    std::weak_ptr<State<Traits>> target;  // empty for a custom transition
    std::weak_ptr<State<Traits>> on_error;
    std::optional<std::string> event;  // none: fires on any event
    ActionPtr<Traits> condition;       // result type bool
    ActionPtr<Traits> action;
    ActionPtr<Traits> next_state;  // a custom transition's target state id
};

template <class Traits>
struct State {
    std::string id;
    bool final = false;
    bool persist = false;
    ActionPtr<Traits> on_enter;
    ActionPtr<Traits> on_exit;
    // Own transitions in document order, then inherited ones.
    std::vector<std::shared_ptr<Transition<Traits>>> transitions;
    std::optional<std::string> idfState;
};

template <class Traits>
struct Chart {
    std::string type;
    std::shared_ptr<State<Traits>> initial;
    std::unordered_map<std::string, std::shared_ptr<State<Traits>>, Fnv1aHash, std::equal_to<>> states;
};

}  // namespace nuvex::orvo::abstract_workflow
