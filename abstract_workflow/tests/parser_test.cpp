/*
 * Parses small XML chart definitions and checks the states, transitions, inheritance and argument
 * bindings that result, or the exact error for a definition that must be refused. The parse helper
 * wraps a states fragment in a whole document, while literal sends one argument text straight to
 * the parser. Both use the same runtime_, so a literal parser installed by a test affects its
 * later calls. Some tests also execute the parsed actions, because the returned value shows which
 * source an argument came from.
 */
#include "abstract_workflow/parser.h"

#include "test_runtime.h"

#include "testing/error_matchers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace nuvex::orvo::abstract_workflow::test {
namespace {

using ::nuvex::orvo::testing::ThrowsError;

class ParserTest : public ::testing::Test {
protected:
    // Puts one states element beside an empty document_data under a wf root and parses the first
    // states child. The document stays in document_ until the next parse replaces it or the test
    // ends.
    std::shared_ptr<Chart<Traits>> parse(const std::string& states) {
        auto xml = "<wf><document_data/>" + states + "</wf>";
        document_ = std::make_shared<xml::Document>(xml.data(), xml.size());
        return runtime_.parser().parse(document_->root()->childrenByTagName("states").at(0));
    }

    ArgumentBinding<Traits> literal(const std::string& text) {
        return runtime_.parser().parseArgumentValue(text);
    }

    TestRuntime runtime_;
    std::shared_ptr<xml::Document> document_;
};

struct ErrorRow {
    const char* states;
    int code;
    const char* detail;
};

TEST_F(ParserTest, RefusedDefinitions) {
    // Code 4 is a malformed chart, 8 a wrong return type, 5 an unknown action and 2 an undeclared
    // argument name. Note that steps as a condition element gets as far as the return type check,
    // whereas @{steps} is an unknown action, and that x:trace is refused although trace is known.
    const ErrorRow rows[] = {
        {R"(<states initial="a"><state id="a"><on_enter/><on_enter/></state></states>)", 4,
         "There shouldn't be more than one 'on_enter' element, stateId: a"},
        {R"(<states initial="a"><state id="a"/></states>)", 4, "initial state must contain 'on_enter'"},
        {R"(<states initial="a"><state id="a"><on_enter/><on_exit/><on_exit/></state></states>)", 4,
         "There shouldn't be more than one 'on_exit' element, stateId:a"},
        {R"(<states initial="a"><state id="a"><on_enter/><transition target="x"><next_state><pick/></next_state></transition></state></states>)",
         4, "Transition must contain a target state or the flag 'custom', stateId: a"},
        {R"(<states initial="a"><state id="a"><on_enter/><transition custom="true"/></state></states>)", 4,
         "the transition was marked like 'custom', but doesn't contain 'next_state' action, stateId: a"},
        {R"(<states initial="a"><state id="a"><on_enter/><transition custom="true"><next_state/></transition></state></states>)",
         4, "There must be an action (next_state), stateId: a"},
        {R"(<states initial="a"><state id="a"><on_enter/><transition custom="true"><next_state><pick/><pick/></next_state></transition></state></states>)",
         4, "There shouldn't be more than one element inside 'next_state', stateId: a"},
        {R"(<states initial="a"><state id="a"><on_enter/><transition target="a" on_error="z"/></state></states>)",
         4, "Cannot find statezwhich was marked as 'on_error', stateId: a"},
        {R"(<states initial="a"><state id="a"><on_enter/><transition target="a"><condition/><condition/></transition></state></states>)",
         4, "There shouldn't be more than one 'condition' element, stateId: a"},
        {R"(<states initial="a"><state id="a"><on_enter/><transition target="a"><condition><get_var name="x"/></condition></transition></state></states>)",
         8, "Incorrect action condition return type, stateId: a"},
        {R"(<states initial="a"><state id="a"><on_enter/><transition target="a"><condition><steps/></condition></transition></state></states>)",
         8, "Incorrect action condition return type, stateId: a"},
        {R"(<states initial="a"><state id="a"><on_enter/><transition target="a"><action/><action/></transition></state></states>)",
         4, "There shouldn't be more than one 'action' element, stateId: a"},
        {R"(<states initial="a"><state id="a" base="q"><on_enter/></state></states>)", 4,
         "Состояние a помечено, как дочернее (атрибут base) от q которое отсутствует в схеме"},
        {R"(<states initial="b"><state id="a"><on_enter/></state></states>)", 4, "Cannot find stateb"},
        {R"(<states initial="a"><state id="a"><on_enter><nope/></on_enter></state></states>)", 5, "nope"},
        {R"(<states initial="a"><state id="a"><on_enter><trace><text><x:trace xmlns:x="u"/></text></trace></on_enter></state></states>)",
         5, "x:trace"},
        {R"(<states initial="a"><state id="a"><on_enter><trace other="1"/></on_enter></state></states>)", 2,
         "other"},
        {R"(<states initial="a"><state id="a"><on_enter><trace text="@{steps}"/></on_enter></state></states>)",
         5, "steps"},
    };
    for (const auto& row : rows) {
        // Adds the definition to any failure below, since all rows share the same checks.
        SCOPED_TRACE(row.states);
        try {
            parse(row.states);
            ADD_FAILURE() << "parsed";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.code().category().name(), "abstract_workflow");
            EXPECT_EQ(e.code().value(), row.code);
            const auto* detail = specificErrorMessage(e);
            // A missing message has to end the test here, because the next check dereferences the
            // pointer.
            ASSERT_NE(detail, nullptr);
            EXPECT_EQ(*detail, row.detail);
        }
    }
}

TEST_F(ParserTest, ChartModel) {
    // The third state repeats the id a: the first definition stays, and the repeat is passed over
    // although its two on_enter elements would be refused in a first one. State a also points to b
    // before b is defined.
    auto chart = parse(R"(<states initial="a">
        <state id="a" final="True" persist="true" idfState="X"><on_enter><trace text="1"/><trace text="2"/></on_enter>
          <transition target="b" event="go" on_error="a" custom="true"><next_state><nope/></next_state>
            <condition/></transition>
          <transition event="" custom="true"><next_state><pick state="b"/></next_state><next_state><ignored/></next_state></transition>
        </state>
        <state id="b" final="true"><on_enter/></state>
        <state id="a"><bad/><on_enter/><on_enter/></state>
      </states>)");
    ASSERT_EQ(chart->states.size(), 2u);
    const auto& a = chart->states.at("a");
    EXPECT_EQ(chart->initial, a);
    // Flags are case sensitive: True leaves final unset, while true sets persist.
    EXPECT_FALSE(a->final);
    EXPECT_TRUE(a->persist);
    EXPECT_EQ(a->idfState, "X");
    EXPECT_TRUE(a->on_enter);
    EXPECT_FALSE(chart->states.at("b")->on_enter);  // an empty on_enter gives no action
    EXPECT_TRUE(chart->states.at("b")->final);
    ASSERT_EQ(a->transitions.size(), 2u);
    // Links to states are weak, hence lock. The on_error of this transition points back to the
    // state that owns it, and an owning link would form a cycle.
    EXPECT_EQ(a->transitions[0]->target.lock(), chart->states.at("b"));
    // An existing target wins over custom, so the unknown action nope inside next_state does not
    // make the parse fail. The empty condition element likewise leaves no condition.
    EXPECT_FALSE(a->transitions[0]->next_state);
    EXPECT_FALSE(a->transitions[0]->condition);
    EXPECT_EQ(a->transitions[0]->on_error.lock(), a);
    EXPECT_EQ(a->transitions[0]->event, "go");
    // An empty event attribute counts as no event, and a second next_state element is no error.
    EXPECT_FALSE(a->transitions[1]->event);
    EXPECT_TRUE(a->transitions[1]->next_state);
}

TEST_F(ParserTest, Inheritance) {
    auto chart = parse(R"(<states initial="base">
        <state id="base"><on_enter><trace text="base"/></on_enter><on_exit><trace text="out"/></on_exit>
          <transition target="base" event="self"/><transition target="end" event="end"/></state>
        <state id="d1" base="base" with_on_enter="true"><on_enter/><transition target="end" event="own"/></state>
        <state id="d2" base="base" with_on_exit="true"><on_enter/></state>
        <state id="me" base="me"><on_enter/><transition target="end" event="x"/></state>
        <state id="end"><on_enter/></state>
      </states>)");
    const auto& base = chart->states.at("base");
    const auto& d1 = chart->states.at("d1");
    const auto& d2 = chart->states.at("d2");
    // One own transition comes first, then the two from base.
    ASSERT_EQ(d1->transitions.size(), 3u);
    EXPECT_EQ(d1->transitions[0]->event, "own");
    // A base transition that leads to base itself is redirected to the derived state. It must be
    // copied for this, since d1, d2 and base each need their own target.
    EXPECT_EQ(d1->transitions[1]->target.lock(), d1);
    EXPECT_EQ(d2->transitions[0]->target.lock(), d2);
    EXPECT_EQ(base->transitions[0]->target.lock(), base);
    EXPECT_EQ(d1->transitions[2], base->transitions[1]);  // shared, not copied
    EXPECT_EQ(d1->on_enter, base->on_enter);
    // Handlers are inherited only on request: d1 sets with_on_enter alone and gets no on_exit, and
    // d2 is the reverse.
    EXPECT_FALSE(d1->on_exit);
    EXPECT_EQ(d2->on_exit, base->on_exit);
    EXPECT_FALSE(d2->on_enter);
    // A state that is its own base ends up with its single transition counted twice, not with
    // endless recursion.
    EXPECT_EQ(chart->states.at("me")->transitions.size(), 2u);
}

TEST_F(ParserTest, FunctorArguments) {
    // text is given both as an attribute and as a child element, and the child wins.
    auto chart = parse(R"(<states initial="a"><state id="a">
        <on_enter><trace text="attr"><text>child</text></trace></on_enter></state></states>)");
    Context context;
    context.workflow = std::make_shared<Flow>(chart, boost::uuids::uuid{});
    EXPECT_EQ(std::any_cast<std::string>(chart->initial->on_enter->execute(context)), "child");
    // When the argument contains an action element, the loose text before it is dropped and the
    // action's result is used, spaces included.
    chart = parse(R"(<states initial="a"><state id="a">
        <on_enter><trace><text>some text<pick state=" x "/></text></trace></on_enter></state></states>)");
    EXPECT_EQ(std::any_cast<std::string>(chart->initial->on_enter->execute(context)), " x ");
    // Without a nested element the text itself is the value, with its surrounding spaces kept.
    chart = parse(R"(<states initial="a"><state id="a">
        <on_enter><trace><text>  spaced  </text></trace></on_enter></state></states>)");
    EXPECT_EQ(std::any_cast<std::string>(chart->initial->on_enter->execute(context)), "  spaced  ");
}

TEST_F(ParserTest, Literals) {
    auto isAction = [](const ArgumentBinding<Traits>& b) { return b.index() == 1; };
    auto text = [](const ArgumentBinding<Traits>& b) { return std::any_cast<std::string>(std::get<0>(b)); };
    auto number = [](const ArgumentBinding<Traits>& b) {
        return std::any_cast<std::int64_t>(std::get<0>(b));
    };
    auto truth = [](const ArgumentBinding<Traits>& b) { return std::any_cast<bool>(std::get<0>(b)); };

    EXPECT_TRUE(isAction(literal("${x}")));
    // A form needs both its opening mark and the closing brace; otherwise the text stays a plain
    // string.
    EXPECT_EQ(text(literal("${x")), "${x");
    EXPECT_EQ(text(literal("$x}")), "$x}");
    EXPECT_EQ(text(literal("")), "");
    EXPECT_EQ(number(literal("i{-12}")), -12);
    EXPECT_EQ(number(literal("i{+7}")), 7);
    // The largest std::int64_t is accepted and one more, ending in 808, throws. Spaces, hex,
    // fractions and an empty body fail too, as boost::bad_lexical_cast and not as a workflow
    // error.
    EXPECT_EQ(number(literal("i{9223372036854775807}")), 9223372036854775807);
    for (const char* bad : {"i{ 7}", "i{7 }", "i{0x10}", "i{1.5}", "i{9223372036854775808}", "i{}"})
        EXPECT_THROW(literal(bad), boost::bad_lexical_cast) << bad;
    EXPECT_TRUE(truth(literal("b{true}")));
    // Content other than the exact word true gives false here without raising an error.
    EXPECT_FALSE(truth(literal("b{True}")));
    EXPECT_FALSE(truth(literal("b{1}")));
    EXPECT_FALSE(truth(literal("b{}")));
    EXPECT_TRUE(isAction(literal("@{pick}")));
    // Action names are looked up while the literal is parsed, unlike variable names, which are
    // resolved when the action runs.
    EXPECT_THAT([&] { literal("@{steps}"); },
                ThrowsError(abstract_workflow::errorCategory(), abstract_workflow::Error::UnknownAction));
    EXPECT_THAT([&] { literal("@{}"); },
                ThrowsError(abstract_workflow::errorCategory(), abstract_workflow::Error::UnknownAction));

    // The variable literal names everything between the braces, untrimmed.
    Context context;
    context.defineVar("a}b", std::any(std::string("v1")));
    context.defineVar(" x ", std::any(std::string("v2")));
    // Only the first two characters and the last brace are removed, so ${a}b} reads the variable
    // a}b.
    EXPECT_EQ(std::any_cast<std::string>(std::get<1>(literal("${a}b}"))->execute(context)), "v1");
    EXPECT_EQ(std::any_cast<std::string>(std::get<1>(literal("${ x }"))->execute(context)), "v2");
    // get_var returns a copy.
    auto value = std::get<1>(literal("${ x }"))->execute(context);
    context.setVar(" x ", std::any(std::string("changed")));
    EXPECT_EQ(std::any_cast<std::string>(value), "v2");
    EXPECT_THAT([&] { std::get<1>(literal("${}"))->execute(context); },
                ThrowsError(abstract_workflow::errorCategory(), abstract_workflow::Error::InvalidVarName));
}

TEST_F(ParserTest, InstalledLiteralParsers) {
    std::vector<std::string> offered;
    // A parser claims a text by filling binding and returning true; a text it declines can still
    // end as a plain string. The lambda holds offered by reference, so it must not run after this
    // test body ends.
    runtime_.parser().addLiteralParser([&](const std::string& text, ArgumentBinding<Traits>& binding) {
        offered.push_back(text);
        // rfind from position 0 tests for the prefix only. Empty text fails that test, so back()
        // is not called on it.
        if (text.rfind("$D{", 0) != 0 || text.back() != '}') return false;
        binding = ArgumentBinding<Traits>(std::in_place_index<0>, std::string("document"));
        return true;
    });
    EXPECT_EQ(std::any_cast<std::string>(std::get<0>(literal("$D{a.b}"))), "document");
    EXPECT_EQ(std::any_cast<std::string>(std::get<0>(literal("$D{a.b"))), "$D{a.b");
    literal("b{x}");
    literal("${x}");
    // b{x} and ${x} are absent because the built-in forms are recognised before installed parsers
    // are asked, so an installed parser cannot override them.
    EXPECT_THAT(offered, ::testing::ElementsAre("$D{a.b}", "$D{a.b"));
}

}  // namespace
}  // namespace nuvex::orvo::abstract_workflow::test
