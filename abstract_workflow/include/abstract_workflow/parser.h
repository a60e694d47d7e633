// Parser: turns the `states` element of a workflow definition into a Chart,
// and every action element in it into a live action object.
//
// It owns the two action registries (functors and sequences by element name)
// and the installed argument-literal parsers. The run-time fills them while
// it is constructed; definitions are parsed before the run-time starts, on
// one thread, so the parser takes no locks. Every failure aborts the parse
// with an abstract_workflow Exception carrying a SpecificErrorMessage (or the
// failure of an action's binding or of a literal, unchanged).
#pragma once

#include "abstract_workflow/action.h"
#include "abstract_workflow/chart.h"
#include "abstract_workflow/error.h"
#include "abstract_workflow/factory.h"
#include "abstract_workflow/get_var.h"
#include "utils/exception.h"
#include "xml_document/document.h"

#include <boost/lexical_cast.hpp>
#include <xercesc/dom/DOMAttr.hpp>
#include <xercesc/dom/DOMNamedNodeMap.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace nuvex::orvo::abstract_workflow {

// "Состояние <state> помечено, как дочернее (атрибут base) от <base> которое
// отсутствует в схеме": the detail of a base state that does not exist.
std::string baseStateMessage(const std::string& stateId, const std::string& baseId);

// The attributes of an element as (name, value), in the DOM's order.
std::vector<std::pair<std::string, std::string>> elementAttributes(const xml::Element& element);

// Loading is recursive: loadAction picks a registry, and loadFunctor and loadSequence call it
// again for nested elements. Names are looked up while parsing, so both registries and the literal
// parsers must be filled before the first parse call; an action registered later is unknown to
// charts parsed earlier.
template <class Traits>
class Parser {
public:
    using Binding = ArgumentBinding<Traits>;
    // Recognises an argument text and fills the binding; false leaves the
    // text to the next parser.
    using LiteralParser = std::function<bool(const std::string& text, Binding& binding)>;

    std::shared_ptr<Chart<Traits>> parse(const xml::Element& statesElement) const;

    // Functors are looked up first, so a name present in both registries loads as a functor. An
    // element name in neither is error 5.
    ActionPtr<Traits> loadAction(const xml::Element& element) const {
        auto name = element.tagName();
        if (functors.contains(name)) return loadFunctor(element);
        if (sequences.contains(name)) return loadSequence(element);
        ORVO_THROW(Exception(Error::UnknownAction) << SpecificErrorMessage(name));
    }

    // Each element gets its own functor object, so two uses of one action never share arguments.
    // An argument that is not mentioned stays unbound, which leaves it to the functor's default
    // when it runs.
    std::shared_ptr<IFunctor<Traits>> loadFunctor(const xml::Element& element) const {
        auto name = element.tagName();
        const auto* creator = functors.find(name);
        if (!creator) ORVO_THROW(Exception(Error::UnknownAction) << SpecificErrorMessage(name));
        auto functor = creator->createShared();
        // Attributes are bound before child elements. Functor's setArgument overwrites, so when an
        // attribute and a child element name the same argument, the child wins.
        for (auto& [attribute, value] : elementAttributes(element))
            functor->setArgument(attribute, parseArgumentValue(value));
        // The child's tag is the argument name. If it contains an element, the first one becomes a
        // nested action, run when the argument is read; further ones are not looked at. Otherwise
        // its text goes through the same literal rules as an attribute, so an empty child binds a
        // value instead of leaving the default in force.
        for (const auto& child : element.children()) {
            if (auto grandchild = child.firstChildElement())
                functor->setArgument(child.tagName(),
                                     Binding(std::in_place_index<1>, loadAction(*grandchild)));
            else
                functor->setArgument(child.tagName(), parseArgumentValue(child.textContent()));
        }
        return functor;
    }

    // Child elements are the steps, added in document order, and each may itself be a functor or a
    // sequence. Attributes of the sequence element are not read.
    std::shared_ptr<ISequenceAction<Traits>> loadSequence(const xml::Element& element) const {
        auto name = element.tagName();
        const auto* creator = sequences.find(name);
        if (!creator) ORVO_THROW(Exception(Error::UnknownAction) << SpecificErrorMessage(name));
        auto sequence = creator->createShared();
        for (const auto& child : element.children()) sequence->add(loadAction(child));
        return sequence;
    }

    // "${name}" a get_var action, "@{name}" an argument-less functor,
    // "i{n}" a 64-bit integer, "b{text}" a bool, then the installed parsers,
    // else the text itself.
    Binding parseArgumentValue(const std::string& text) const {
        // Strips the two opening characters and the closing brace: "i{42}" has 5 characters, so
        // substr(2, 2) gives "42". Call it only after `is` has matched, since its check for at
        // least 3 characters keeps size() - 3 from wrapping around.
        auto inner = [&] { return text.substr(2, text.size() - 3); };
        auto is = [&](std::string_view opening) {
            return text.size() >= 3 && text.compare(0, 2, opening) == 0 && text.back() == '}';
        };
        // Only the name is fixed here; the variable is looked up each time the action runs. An
        // undefined variable therefore does not fail the parse but the execution.
        if (is("${")) {
            auto getVar = std::make_shared<action::GetVar<Traits>>();
            getVar->setArgument("name", Binding(std::in_place_index<0>, inner()));
            return Binding(std::in_place_index<1>, std::move(getVar));
        }
        // Only functors can be named this way, not sequences. No argument is set, so the functor
        // runs on its defaults or absent values.
        if (is("@{")) {
            auto name = inner();
            const auto* creator = functors.find(name);
            if (!creator) ORVO_THROW(Exception(Error::UnknownAction) << SpecificErrorMessage(name));
            return Binding(std::in_place_index<1>, creator->createShared());
        }
        // The whole inner text must be a number: "i{42}" gives 42, while "i{}" and "i{4x}" throw
        // boost::bad_lexical_cast.
        if (is("i{")) return Binding(std::in_place_index<0>, boost::lexical_cast<std::int64_t>(inner()));
        // Anything but the exact text "true" is false, including "b{True}" and "b{1}"; no spelling
        // is an error.
        if (is("b{")) return Binding(std::in_place_index<0>, inner() == "true");
        // The first parser that returns true decides. Each one gets a fresh binding, so whatever a
        // refusing parser wrote into it is dropped.
        for (const auto& literalParser : literalParsers) {
            Binding binding;
            if (literalParser(text, binding)) return binding;
        }
        return Binding(std::in_place_index<0>, text);
    }

    // Parsers are tried in the order they were added, and after the built-in forms, so a complete
    // "i{...}" or "${...}" never reaches them.
    void addLiteralParser(LiteralParser parser) { literalParsers.push_back(std::move(parser)); }

    Factory<IFunctor<Traits>, std::string> functors;
    Factory<ISequenceAction<Traits>, std::string> sequences;
    std::vector<LiteralParser> literalParsers;

private:
    // Only the exact text "true" sets a flag; "1" or "TRUE" counts as false.
    static bool isTrue(const xml::Element& element, std::string_view attribute) {
        return element.getAttribute(attribute) == "true";
    }
};

// Works in passes because states refer to each other by id in any order. The first creates every
// state with its enter and exit actions, the second adds transitions, whose targets may stand
// later in the document, the third copies from base states, and the initial state is resolved
// last. Any failure throws, so a partly built chart is never returned.
template <class Traits>
std::shared_ptr<Chart<Traits>> Parser<Traits>::parse(const xml::Element& statesElement) const {
    // Holds ids, not pointers, since the base may not have been created yet when the derived state
    // is read.
    struct BaseRecord {
        std::string stateId;
        std::string baseId;
        bool withOnEnter;
        bool withOnExit;
    };
    auto chart = std::make_shared<Chart<Traits>>();
    const auto initial = statesElement.getAttribute("initial");
    // The elements that produced a state. The second pass walks this list, so transitions of a
    // skipped duplicate are not added to the first definition.
    std::vector<xml::Element> elements;
    std::vector<BaseRecord> bases;

    for (const auto& element : statesElement.childrenByTagName("state")) {
        auto id = element.getAttribute("id");
        if (chart->states.count(id)) continue;  // the first definition wins, unread
        auto state = std::make_shared<State<Traits>>();
        state->id = id;
        state->final = isTrue(element, "final");
        state->persist = isTrue(element, "persist");
        if (auto idf = element.getAttribute("idfState"); !idf.empty()) state->idfState = idf;

        auto onEnter = element.childrenByTagName("on_enter");
        if (onEnter.size() > 1)
            ORVO_THROW(Exception(Error::InvalidChartFormat) << SpecificErrorMessage(
                           "There shouldn't be more than one 'on_enter' element, stateId: " + id));
        // Only the element's presence is checked, so an empty on_enter passes. Bases are applied
        // later, so an on_enter inherited through with_on_enter does not satisfy this.
        if (onEnter.empty() && id == initial)
            ORVO_THROW(Exception(Error::InvalidChartFormat)
                       << SpecificErrorMessage("initial state must contain 'on_enter'"));
        if (!onEnter.empty())
            if (auto action = onEnter.front().firstChildElement()) state->on_enter = loadAction(*action);

        auto onExit = element.childrenByTagName("on_exit");
        if (onExit.size() > 1)
            ORVO_THROW(Exception(Error::InvalidChartFormat) << SpecificErrorMessage(
                           "There shouldn't be more than one 'on_exit' element, stateId:" + id));
        if (!onExit.empty())
            if (auto action = onExit.front().firstChildElement()) state->on_exit = loadAction(*action);

        if (auto base = element.getAttribute("base"); !base.empty())
            bases.push_back({id, base, isTrue(element, "with_on_enter"), isTrue(element, "with_on_exit")});
        chart->states.emplace(id, std::move(state));
        elements.push_back(element);
    }

    for (const auto& element : elements) {
        const auto id = element.getAttribute("id");
        auto& owner = chart->states.at(id);
        for (const auto& transitionElement : element.childrenByTagName("transition")) {
            auto transition = std::make_shared<Transition<Traits>>();
            // An existing target takes precedence: "custom" and next_state are then not read.
            // Otherwise the transition must be custom and hold exactly one action in its first
            // next_state element.
            auto target = chart->states.find(transitionElement.getAttribute("target"));
            if (target != chart->states.end()) {
                // The target is held weakly; the chart's map owns the states. Strong pointers
                // would make states that lead to each other, or to themselves, keep one another
                // alive forever.
                transition->target = target->second;
            } else {
                if (!isTrue(transitionElement, "custom"))
                    ORVO_THROW(
                        Exception(Error::InvalidChartFormat) << SpecificErrorMessage(
                            "Transition must contain a target state or the flag 'custom', stateId: " + id));
                auto nextStates = transitionElement.childrenByTagName("next_state");
                if (nextStates.empty())
                    ORVO_THROW(Exception(Error::InvalidChartFormat)
                               << SpecificErrorMessage("the transition was marked like 'custom', but doesn't "
                                                       "contain 'next_state' action, stateId: " +
                                                       id));
                auto actions = nextStates.front().children();
                if (actions.empty())
                    ORVO_THROW(Exception(Error::InvalidChartFormat) << SpecificErrorMessage(
                                   "There must be an action (next_state), stateId: " + id));
                if (actions.size() > 1)
                    ORVO_THROW(
                        Exception(Error::InvalidChartFormat) << SpecificErrorMessage(
                            "There shouldn't be more than one element inside 'next_state', stateId: " + id));
                transition->next_state = loadAction(actions.front());
            }
            if (auto onError = transitionElement.getAttribute("on_error"); !onError.empty()) {
                auto errorState = chart->states.find(onError);
                if (errorState == chart->states.end())
                    ORVO_THROW(Exception(Error::InvalidChartFormat)
                               << SpecificErrorMessage("Cannot find state" + onError +
                                                       "which was marked as 'on_error', stateId: " + id));
                transition->on_error = errorState->second;
            }
            if (auto event = transitionElement.getAttribute("event"); !event.empty())
                transition->event = event;

            auto conditions = transitionElement.childrenByTagName("condition");
            if (conditions.size() > 1)
                ORVO_THROW(Exception(Error::InvalidChartFormat) << SpecificErrorMessage(
                               "There shouldn't be more than one 'condition' element, stateId: " + id));
            if (!conditions.empty()) {
                if (auto action = conditions.front().firstChildElement()) {
                    transition->condition = loadAction(*action);
                    // Compares the declared result type, not a value. A get_var condition declares
                    // std::any, so it is refused with error 8 even if the variable would hold a
                    // bool.
                    if (transition->condition->resultType() != typeid(bool))
                        ORVO_THROW(Exception(Error::IncorrectActionReturnType) << SpecificErrorMessage(
                                       "Incorrect action condition return type, stateId: " + id));
                }
            }
            auto actions = transitionElement.childrenByTagName("action");
            if (actions.size() > 1)
                ORVO_THROW(Exception(Error::InvalidChartFormat) << SpecificErrorMessage(
                               "There shouldn't be more than one 'action' element, stateId: " + id));
            if (!actions.empty())
                if (auto action = actions.front().firstChildElement())
                    transition->action = loadAction(*action);
            owner->transitions.push_back(std::move(transition));
        }
    }

    // Records are applied in document order. With C based on B and B based on A, C receives A's
    // transitions only if B stands before C; otherwise it gets just B's own. Inherited transitions
    // follow the state's own ones.
    for (const auto& record : bases) {
        auto base = chart->states.find(record.baseId);
        if (base == chart->states.end())
            ORVO_THROW(Exception(Error::InvalidChartFormat)
                       << SpecificErrorMessage(baseStateMessage(record.stateId, record.baseId)));
        auto& derived = chart->states.at(record.stateId);
        const auto& baseState = base->second;
        // Replaces the derived state's own action; if the base has none, the derived state ends up
        // without one too.
        if (record.withOnEnter) derived->on_enter = baseState->on_enter;
        if (record.withOnExit) derived->on_exit = baseState->on_exit;
        // Copy first: a state may name itself as its base.
        auto inherited = baseState->transitions;
        for (auto& transition : inherited) {
            // A base's loop to itself becomes a loop of the derived state: A -> A inherited by B
            // turns into B -> B. The copy is needed because changing the shared object would
            // redirect A's transition as well. Custom transitions have no target, so lock() gives
            // null and they take the other branch.
            if (transition->target.lock() == baseState) {
                auto copy = std::make_shared<Transition<Traits>>(*transition);
                copy->target = derived;
                derived->transitions.push_back(std::move(copy));
            } else {
                // Base and derived state share this object, so a later change to it would show in
                // both.
                derived->transitions.push_back(transition);
            }
        }
    }

    auto initialState = chart->states.find(initial);
    if (initialState == chart->states.end())
        ORVO_THROW(Exception(Error::InvalidChartFormat)
                   << SpecificErrorMessage("Cannot find state" + initial));
    chart->initial = initialState->second;
    return chart;
}

}  // namespace nuvex::orvo::abstract_workflow
