// The control-flow, comparison and number actions, run the way definitions
// run them: every row puts its expression into one definition whose entered
// state stores to_string(<expression>) in a variable and hands it on as the
// event's result.
#include "abstract_workflow/control_actions.h"

#include "test_runtime.h"

#include "abstract_workflow/runtime.h"
#include "testing/error_matchers.h"

#include <boost/algorithm/string/join.hpp>
#include <boost/algorithm/string/replace.hpp>
#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/numeric/conversion/converter_policies.hpp>
#include <boost/uuid/random_generator.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <limits>

namespace nuvex::orvo::abstract_workflow::test {
namespace {

using namespace std::chrono_literals;
using ::nuvex::orvo::testing::ThrowsError;

// Renders a value as the rows expect: to_string's text, and lists, branch
// pairs and workflows, which have no text of their own.
std::string show(const std::any& value) {
    // Comes first because anyToString gives "" for an empty value; "-" lets a row tell no value
    // from empty text.
    if (!value.has_value()) return "-";
    // Recursive, so a list inside a list keeps its brackets, as in "[[1],2]", and an element
    // without a value shows as "-" in its place.
    if (const auto* list = std::any_cast<std::vector<std::any>>(&value)) {
        std::vector<std::string> items;
        for (const auto& item : *list) items.push_back(show(item));
        return "[" + boost::algorithm::join(items, ",") + "]";
    }
    // The pair holds whether the condition was met and what the branch gave: "(true,1)" for a
    // branch that ran "inc", "(false,-)" for one that was skipped.
    if (const auto* branch = std::any_cast<action::BranchResult>(&value))
        return std::string("(") + (branch->first ? "true" : "false") + "," + show(branch->second) + ")";
    // Looks at the held type alone, since a workflow has nothing stable to print.
    if (std::any_cast<std::shared_ptr<Flow>>(&value)) return "workflow";
    return anyToString(value);
}

// Makes show() usable inside a definition. Its result is already text, so the to_string of the
// template passes it on unchanged, and rows can look at values that to_string would refuse.
class Show : public Functor<Traits, Show, Args_<std::any>, std::string> {
public:
    static constexpr const char* kName = "show";
    Show() : Functor({"value"}) {}
    std::string operator()(Context&, const std::any& value) const { return show(value); }
};

// count_to(n, trace): an enumerator of the integers 1 ... n; with trace on,
// every call leaves "e" in the workflow's trace.
class CountTo : public Functor<Traits, CountTo, Args_<std::int64_t, bool>, action::Enumerator> {
public:
    static constexpr const char* kName = "count_to";
    CountTo() : Functor({"n", "trace"}) {}
    action::Enumerator operator()(Context& context, std::int64_t n, bool trace) const {
        // The position sits behind a shared pointer, so copies of the enumerator go on from the
        // same place instead of starting over. It also lets the non-mutable lambda advance it.
        auto next = std::make_shared<std::int64_t>(0);
        // Taken out of the context so that the lambda holds the workflow itself and no reference
        // to the context. Tests that execute count_to on a bare Context leave trace off, as the
        // trace is written through this workflow.
        auto workflow = context.workflow;
        return [=]() -> std::any {
            // Recorded before the end test, so the call that reports the end counts too. The
            // "find_and_do" row uses this to prove that the search stops early: with n = 3 its
            // trace is e,c,e,c, because item 2 meets the condition and neither item 3 nor the end
            // is asked for. Its result is 2 + 10 = 12.
            if (trace) workflow->withData([](Data& data) { data.trace.push_back("e"); });
            // An empty value ends the enumeration. The position stays at n, so further calls
            // report the end again, and n = 0 ends on the first call. As the test is for equality,
            // n has to be zero or more.
            if (*next == n) return {};
            return ++*next;
        };
    }
};

class ActionsRuntime : public TestRuntime {
public:
    // The test actions are registered in the constructor because the parser must know them before
    // the first chart that names them is added.
    ActionsRuntime() {
        registerFunctor<Show>("show");
        registerFunctor<CountTo>("count_to");
    }
};

// The event leaves "idle" for "probe", which is why rows see "idle" as the previous state.
// "get_var" stands last because a sequence gives the value of its last child; with "var" at the
// end the event would not return the text.
const char* const kTemplate = R"(<wf><states initial="idle">
  <state id="idle"><on_enter><noop/></on_enter><transition event="run" target="probe"/></state>
  <state id="probe"><on_enter><sequence>
    <var name="result"><value><to_string><value>EXPRESSION</value></to_string></value></var>
    <get_var name="result"/>
  </sequence></on_enter></state>
</states></wf>)";

// "!aw:<code> <what>" for the engine's own errors, "!<category>:<code>" for
// other system errors, "!<kind>" for the library's failures.
std::string describe(std::exception_ptr error) {
    // std::exception has to stay the last handler: it is a base of the types above, and placed
    // earlier it would turn their rows into "!other".
    try {
        std::rethrow_exception(error);
    } catch (const std::system_error& e) {
        // Categories are told apart by address, as std::error_category's own comparison does. For
        // a foreign category the name and number are enough; its message may differ between
        // platforms.
        if (&e.code().category() == &errorCategory())
            return "!aw:" + std::to_string(e.code().value()) + " " + e.what();
        return "!" + std::string(e.code().category().name()) + ":" + std::to_string(e.code().value());
    } catch (const std::bad_any_cast&) {
        return "!bad_any_cast";
    } catch (const std::bad_function_call&) {
        return "!bad_function_call";
    } catch (const boost::bad_lexical_cast&) {
        return "!bad_lexical_cast";
    } catch (const boost::numeric::positive_overflow&) {
        return "!positive_overflow";
    } catch (const std::exception& e) {
        return std::string("!other ") + e.what();
    }
}

// One case: what goes into the chart, what must come out, and the data sent with the event, which
// the expression reads through "event_data".
struct Row {
    std::string expression;
    std::string expected;  // the text, "|trace:..." when the trace is not empty; or an error
    // Left out, the event carries an empty value. One equality row relies on that: two empty
    // values do not count as equal.
    std::any event = {};
};

// The expected result of a wrap-around: adding -1 to the lowest 64-bit integer gives the highest,
// just as adding 1 to the highest gives the lowest in the row before it.
const std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
// Fits no signed 64-bit integer, so the rows that send it expect positive_overflow from
// comparisons and from "inc" instead of a wrapped negative number.
const std::uint64_t kHuge = std::numeric_limits<std::uint64_t>::max();

// The form of a literal decides its type: i{42} is an integer, b{...} a bool, ${x} reads a
// variable, @{x} runs an action, and other text stays text. So '1' does not equal i{1}, and '10'
// is less than '9' because text is ordered by bytes. Many rows put "fail" where evaluation must
// not arrive: in the "and" row the second child is already false, so the third must not run. Keep
// such a marker when changing a row, or it no longer proves that evaluation stops there.
std::vector<Row> rows() {
    // Both sides of the uuid rows receive this same value, yet "equals" gives false and
    // "not_equals" true. The outcome hangs on the type, so a random value does not make the rows
    // unstable.
    const auto uuid = boost::uuids::random_generator()();
    // The variable rows probe scopes. An inner sequence opens its own: "var" defines there, while
    // "set_var" changes the variable that already exists further out. With x = 1 outside, an inner
    // "var" of 2 leaves 1 to be read afterwards, an inner "set_var" leaves 2. "when" and
    // "try_catch" open none that hides a variable from the enclosing sequence, whereas "choose"
    // does, and the loop variable of "for" is gone after the loop, with an outer x back at its old
    // value.
    return {
        // Literal forms.
        {"i{42}", "42"},
        {"i{-9223372036854775808}", "-9223372036854775808"},
        {"i{4x}", "!bad_lexical_cast"},
        {"b{true}", "true"},
        {"b{True}", "false"},
        {"plain text", "plain text"},
        {"${missing}", "!aw:3 invalid var name"},
        {"@{previous_state}", "idle"},
        {"@{event_data}", "7", 7},
        {"@{nope}", "!aw:5 unknown action"},

        // Sequences and collections.
        {"<sequence/>", ""},
        {"<sequence><trace text='a'/><trace text='b'/><trace text='c'/></sequence>", "c|trace:a,b,c"},
        {"<sequence><trace text='a'/><fail code='i{4}'/><trace text='c'/></sequence>",
         "!aw:4 invalid chart format|trace:a"},
        {"<sequence><var name='x' value='i{1}'/><sequence><var name='x' value='i{2}'/><get_var name='x'/>"
         "</sequence></sequence>",
         "2"},
        {"<sequence><var name='x' value='i{1}'/><sequence><var name='x' value='i{2}'/></sequence>"
         "<get_var name='x'/></sequence>",
         "1"},
        {"<sequence><var name='x' value='i{1}'/><sequence><set_var name='x' value='i{2}'/></sequence>"
         "<get_var name='x'/></sequence>",
         "2"},
        {"<sequence><sequence><var name='x' value='i{2}'/></sequence><get_var name='x'/></sequence>",
         "!aw:3 invalid var name"},
        {"<show><value><collection/></value></show>", "[]"},
        {"<show><value><collection><noop/><event_data/><previous_state/></collection></value></show>",
         "[1,-,2,idle]", std::vector<std::any>{std::int64_t{1}, std::any(), std::int64_t{2}}},
        {"<show><value><collection><event_data/></collection></value></show>", "[[1],2]",
         std::vector<std::any>{std::vector<std::any>{1}, 2}},
        {"<and/>", "true"},
        {"<or/>", "false"},
        {"<and><not value='false'/><not value='true'/><fail/></and>", "false"},
        {"<or><not value='true'/><not value='false'/><fail/></or>", "true"},
        {"<and><previous_state/></and>", "!bad_any_cast"},
        {"<or><noop/></or>", "!bad_any_cast"},

        // Conditions.
        {"<choose/>", ""},
        {"<choose><when><test><not value='true'/></test><do><fail/></do></when></choose>", ""},
        {"<choose><when><test><not value='true'/></test><do><fail/></do></when>"
         "<when><test><not/></test><do><inc value='i{4}'/></do></when>"
         "<when><test><fail/></test><do><fail/></do></when></choose>",
         "5"},
        {"<choose><otherwise><do><inc/></do></otherwise><when><test><fail/></test></when></choose>", "1"},
        {"<choose><when><test><not/></test></when><otherwise><do><fail/></do></otherwise></choose>", ""},
        {"<choose><sequence><noop/><when><test><not/></test><do><inc/></do></when></sequence></choose>", "1"},
        {"<choose><sequence><noop/></sequence></choose>", "!bad_any_cast"},
        {"<when><test><previous_state/></test></when>", "!bad_any_cast"},
        {"<show><value><when><test><not/></test><do><inc/></do></when></value></show>", "(true,1)"},
        {"<show><value><when><test><not value='true'/></test></when></value></show>", "(false,-)"},
        {"<sequence><when><test><not/></test><do><var name='x' value='kept'/></do></when>"
         "<get_var name='x'/></sequence>",
         "kept"},
        {"<sequence><choose><when><test><not/></test><do><var name='x' value='gone'/></do></when></choose>"
         "<get_var name='x'/></sequence>",
         "!aw:3 invalid var name"},
        {"<when test='true'/>", "!aw:1 invalid argument type"},
        {"<when/>", "!aw:10 invalid argument"},
        {"<choose><otherwise/></choose>", "!aw:10 invalid argument"},

        // Loops.
        {"<show><value><for each='x'><in><count_to n='i{3}'/></in><do><get_var name='x'/></do></for>"
         "</value></show>",
         "[1,2,3]"},
        {"<show><value><for each='x'><in><count_to n='i{0}'/></in><do><fail/></do></for></value></show>",
         "[]"},
        {"<show><value><sequence><var name='n'/><for each='x'><in><count_to n='i{3}'/></in>"
         "<do><set_var name='n' value='${x}'/></do></for></sequence></value></show>",
         "[-,-,-]"},
        {"<sequence><var name='x' value='outer'/><for each='x'><in><count_to n='i{2}'/></in><do><noop/></do>"
         "</for><get_var name='x'/></sequence>",
         "outer"},
        {"<sequence><for each='x'><in><count_to n='i{2}'/></in><do><noop/></do></for><get_var name='x'/>"
         "</sequence>",
         "!aw:3 invalid var name"},
        {"<for each='x'><do><noop/></do></for>", "!bad_function_call"},
        {"<for each='x' in=''><do><noop/></do></for>", "!bad_function_call"},
        {"<for each='x' in='abc'><do><fail/></do></for>", "!aw:1 invalid argument type"},
        {"<for each='x'><in><collection/></in><do><noop/></do></for>", "!aw:1 invalid argument type"},
        {"<for each='x'><in><count_to n='i{1}'/></in></for>", "!aw:10 invalid argument"},
        {"<find_and_do item='i'><in><count_to n='i{3}' trace='b{true}'/></in>"
         "<condition><sequence><trace text='c'/><equals first='${i}' second='i{2}'/></sequence></condition>"
         "<do><inc value='${i}' count='i{10}'/></do></find_and_do>",
         "12|trace:e,c,e,c"},
        {"<find_and_do item='i'><in><count_to n='i{3}'/></in><condition><not value='true'/></condition>"
         "<do><fail/></do></find_and_do>",
         ""},
        {"<find_and_do item='i'><in><count_to n='i{3}'/></in><condition><previous_state/></condition>"
         "<do><fail/></do></find_and_do>",
         "!aw:8 incorrect action return type"},
        {"<find_and_do item='i'><in><count_to n='i{3}'/></in></find_and_do>", "!aw:10 invalid argument"},
        {"<while_do><while><not value='true'/></while><do><trace text='d'/></do></while_do>", ""},
        {"<do_while><while><not value='true'/></while><do><trace text='d'/></do></do_while>", "|trace:d"},
        {"<sequence><var name='n' value='i{0}'/><while_do><while><less_than first='${n}' second='i{3}'/>"
         "</while><do><set_var name='n'><value><inc value='${n}'/></value></set_var></do></while_do>"
         "<get_var name='n'/></sequence>",
         "3"},
        {"<sequence><var name='n' value='i{5}'/><do_while><while><less_than first='${n}' second='i{3}'/>"
         "</while><do><inc_counter name='n'/></do></do_while><get_var name='n'/></sequence>",
         "6"},
        {"<while_do><while><previous_state/></while><do><noop/></do></while_do>", "!bad_any_cast"},
        {"<do_while><do><noop/></do></do_while>", "!aw:10 invalid argument"},
        {"<while_do><while><not/></while></while_do>", "!aw:10 invalid argument"},

        // Variables and the event's circumstances.
        {"<sequence><var name='x' value='i{1}'/><var name='x' value='i{2}'/><get_var name='x'/></sequence>",
         "2"},
        {"<set_var name='y' value='1'/>", "!aw:3 invalid var name"},
        {"<get_var name='y'/>", "!aw:3 invalid var name"},
        {"<sequence><var name='x'/><get_var name='x'/></sequence>", ""},
        {"<sequence><var name='x' value='i{1}'/><set_var name='x' value='abc'/><get_var "
         "name='x'/></sequence>",
         "abc"},
        {"<event_data/>", "payload", std::string("payload")},
        {"<noop/>", ""},
        {"<previous_state/>", "idle"},
        {"<show><value><current_workflow/></value></show>", "workflow"},

        // Errors.
        {"<try_catch><try><inc value='i{6}'/></try><catch><fail/></catch></try_catch>", "7"},
        {"<try_catch><try><fail code='i{4}'/></try><catch><throw message='again' "
         "throw_last_error_code='b{true}'/></catch></try_catch>",
         "!aw:4 again: invalid chart format"},
        {"<try_catch><try><and><noop/></and></try><catch><throw message='m' throw_last_error_code='b{true}'/>"
         "</catch></try_catch>",
         "!aw:9 m: workflow exception"},
        {"<try_catch><try><try_catch><try><fail/></try><catch><fail code='i{4}'/></catch></try_catch></try>"
         "<catch><throw message='outer' throw_last_error_code='b{true}'/></catch></try_catch>",
         "!aw:4 outer: invalid chart format"},
        {"<try_catch><try><fail/></try><catch><fail code='i{3}'/></catch></try_catch>",
         "!aw:3 invalid var name"},
        {"<sequence><try_catch><try><var name='x' value='v'/></try></try_catch><get_var "
         "name='x'/></sequence>",
         "v"},
        {"<try_catch/>", "!aw:10 invalid argument"},
        {"<try_catch><try><fail/></try></try_catch>", "!aw:10 invalid argument"},
        {"<throw message='boom'/>", "!aw:9 boom: workflow exception"},
        {"<throw/>", "!aw:9 workflow exception"},
        {"<throw message='m' throw_last_error_code='b{true}'/>", "!aw:9 m: workflow exception"},

        // Equality, across the kinds of values.
        {"<equals/>", "false"},
        {"<not_equals/>", "true"},
        {"<equals first='@{event_data}' second='i{1}'/>", "true", 1},
        {"<equals first='1' second='i{1}'/>", "false"},
        {"<equals first='b{true}' second='i{1}'/>", "false"},
        {"<equals first='b{true}' second='b{true}'/>", "true"},
        {"<equals first='abc' second='abc'/>", "true"},
        {"<equals first='abc' second='abd'/>", "false"},
        {"<equals first='@{event_data}' second='@{event_data}'/>", "false", uuid},
        {"<not_equals first='@{event_data}' second='@{event_data}'/>", "true", uuid},
        {"<equals first='@{event_data}' second='@{event_data}'/>", "false", 1.5},
        {"<equals first='@{event_data}' second='@{event_data}'/>", "true", std::vector<char>{'a', 'b'}},
        {"<equals first='@{event_data}' second='@{event_data}'/>", "false", std::vector<std::any>{}},
        {"<equals first='@{event_data}' second='@{event_data}'/>", "false"},
        {"<equals first='@{event_data}' second='x'/>", "!positive_overflow", kHuge},
        {"<less_than first='@{event_data}' second='i{1}'/>", "!positive_overflow", kHuge},

        // Order.
        {"<less_than first='abc' second='abd'/>", "true"},
        {"<less_than first='ab' second='abc'/>", "true"},
        {"<less_than first='B' second='a'/>", "true"},
        {"<less_than first='10' second='9'/>", "true"},
        {"<less_than first='z' second='я'/>", "true"},  // bytes compare unsigned
        {"<greater_then first='abd' second='abc'/>", "true"},
        {"<less_than first='1' second='i{2}'/>", "false"},
        {"<greater_then first='1' second='i{0}'/>", "false"},
        {"<less_than first='b{false}' second='b{true}'/>", "false"},
        {"<greater_then first='b{true}' second='b{false}'/>", "false"},
        {"<less_than first='i{-1}' second='@{event_data}'/>", "true", 0u},
        {"<greater_then first='@{event_data}' second='i{2}'/>", "true", static_cast<short>(3)},
        {"<min/>", ""},
        {"<min collection='@{event_data}'/>", "1", std::vector<std::any>{2, std::string("x"), 1}},
        {"<min collection='@{event_data}'/>", "x", std::vector<std::any>{std::string("x"), 2, 1}},
        {"<max collection='@{event_data}'/>", "3", std::vector<std::any>{1, 3, 2}},
        {"<min collection='abc'/>", "!aw:1 invalid argument type"},
        {"<not/>", "true"},
        {"<not value='true'/>", "false"},
        {"<not value='yes'/>", "true"},
        {"<not value='i{0}'/>", "true"},
        {"<not value='i{5}'/>", "false"},
        {"<not value='i{3000000000}'/>", "!positive_overflow"},
        {"<not value='@{event_data}'/>", "!aw:1 invalid argument type", uuid},

        // Integer arguments and the number actions.
        {"<inc/>", "1"},
        {"<inc value='41'/>", "42"},
        {"<inc value=''/>", "1"},
        {"<inc value='i{5}' count='-1'/>", "4"},
        {"<inc value='+5' count='i{0}'/>", "5"},
        {"<inc value='-9223372036854775808' count='i{0}'/>", "-9223372036854775808"},
        {"<inc value='i{9223372036854775807}'/>", "-9223372036854775808"},
        {"<inc value='i{-9223372036854775808}' count='i{-1}'/>", std::to_string(kMax)},
        {"<inc value='@{event_data}'/>", "8", 7},
        {"<inc value='@{event_data}'/>", "4000000001", 4000000000u},
        {"<inc value='@{event_data}'/>", "66", 'A'},
        {"<inc value='@{event_data}'/>", "!positive_overflow", kHuge},
        {"<inc value='@{event_data}'/>", "!aw:1 invalid argument type", 1.0},
        {"<inc value='@{event_data}'/>", "!aw:1 invalid argument type", static_cast<signed char>(1)},
        {"<inc value='b{true}'/>", "!aw:1 invalid argument type"},
        {"<inc><value><noop/></value></inc>", "!aw:1 invalid argument type"},
        {"<inc value=' 41'/>", "!bad_lexical_cast"},
        {"<inc value='9223372036854775808'/>", "!bad_lexical_cast"},
        {"<inc value='4.2'/>", "!bad_lexical_cast"},
        {"<inc value='0x10'/>", "!bad_lexical_cast"},
        {"<sequence><var name='c' value='@{event_data}'/><inc_counter name='c' count='i{2}'/>"
         "<get_var name='c'/></sequence>",
         "7", 5},
        {"<sequence><var name='c' value='i{1}'/><inc_counter name='c'/></sequence>", ""},
        {"<sequence><var name='c' value='5'/><inc_counter name='c'/></sequence>",
         "!aw:1 invalid argument type"},
        {"<sequence><var name='c' value='5'/><try_catch><try><inc_counter name='c'/></try><catch><noop/>"
         "</catch></try_catch><get_var name='c'/></sequence>",
         "5"},
        {"<inc_counter name='nope'/>", "!aw:3 invalid var name"},
        {"<inc_counter/>", "!aw:3 invalid var name"},
        {"<sequence><var name='' value='i{1}'/><inc_counter/><get_var name=''/></sequence>", "2"},
        {"<sequence><var name='c' value='i{1}'/><sequence><var name='c' value='i{10}'/><inc_counter "
         "name='c'/>"
         "<get_var name='c'/></sequence></sequence>",
         "11"},
        {"<sequence><var name='c' value='i{1}'/><sequence><var name='c' value='i{10}'/><inc_counter "
         "name='c'/>"
         "</sequence><get_var name='c'/></sequence>",
         "1"},
        {"<atoi value='42'/>", "42"},
        {"<atoi value='+42'/>", "42"},
        {"<atoi value='007'/>", "7"},
        {"<atoi value='-9223372036854775808'/>", "-9223372036854775808"},
        {"<atoi value='9223372036854775808'/>", "!bad_lexical_cast"},
        {"<atoi value=''/>", "!bad_lexical_cast"},
        {"<atoi/>", "!bad_lexical_cast"},
        {"<atoi value=' 42'/>", "!bad_lexical_cast"},
        {"<atoi value='4.2'/>", "!bad_lexical_cast"},
        {"<atoi value='0x10'/>", "!bad_lexical_cast"},
        {"<atoi value='i{42}'/>", "!aw:1 invalid argument type"},
        {"<to_bool value='true'/>", "true"},
        {"<to_bool value='True'/>", "false"},
        {"<to_bool value='1'/>", "false"},
        {"<to_bool value='yes'/>", "false"},
        {"<to_bool value=''/>", "false"},
        {"<to_bool value='i{1}'/>", "true"},
        {"<to_bool value='i{0}'/>", "false"},
        {"<to_bool value='i{-1}'/>", "false"},
        {"<to_bool value='@{event_data}'/>", "true", 2u},
        {"<to_bool value='b{true}'/>", "!aw:1 invalid argument type"},
        {"<to_bool/>", "!aw:1 invalid argument type"},
    };
}

// The expression goes in unescaped, so it must be well-formed as the content of a "value" element;
// that is also why the rows quote attributes with apostrophes or rely on ordinary element nesting.
std::string definition(const std::string& expression) {
    std::string xml = kTemplate;
    boost::algorithm::replace_first(xml, "EXPRESSION", expression);
    return xml;
}

// Rows share one runtime, but each has its own chart and its own workflow, so traces and variables
// can't leak from one row to the next. Charts are added before start, and the events run
// afterwards in table order.
TEST(ControlActionsTest, Expressions) {
    const auto table = rows();
    ActionsRuntime runtime;
    // Runs parallel to the table; an empty entry means that the chart was accepted.
    std::vector<std::string> parseErrors(table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        // A refused definition is a valid outcome for a row, for example a "when" without a test.
        // Catching it here records it for the comparison and lets the remaining charts load.
        try {
            runtime.addChart("row" + std::to_string(i), definition(table[i].expression));
        } catch (const std::exception&) {
            parseErrors[i] = describe(std::current_exception());
        }
    }
    runtime.start();
    for (std::size_t i = 0; i < table.size(); ++i) {
        const auto& row = table[i];
        std::string outcome = parseErrors[i];
        // A row whose chart was refused has no workflow to create; its load error is compared
        // directly.
        if (outcome.empty()) {
            auto workflow = runtime.createWorkflow("row" + std::to_string(i));
            auto future = workflow->processEventAsync(EventInput<Traits>{{}, "run", row.event});
            // Has to stop the test: get() on a future that never becomes ready would block
            // forever. The message names the row that hung.
            ASSERT_EQ(future.wait_for(5s), std::future_status::ready) << row.expression;
            try {
                // get() rethrows what the event failed with, and the handler below turns it into
                // the row's notation.
                outcome = std::any_cast<std::string>(future.get().result);
            } catch (const std::exception&) {
                outcome = describe(std::current_exception());
            }
            // Runs for failed events as well, so a row can show how far it came: "!aw:4 invalid
            // chart format|trace:a" says that the first child ran and that the one after the
            // failure did not. In the same way "do_while" leaves one "d" although its condition is
            // false from the start, and "while_do" leaves none.
            workflow->withData([&](Data& data) {
                if (!data.trace.empty()) outcome += "|trace:" + boost::algorithm::join(data.trace, ",");
            });
        }
        EXPECT_EQ(outcome, row.expected) << row.expression;
    }
}

// Checks what actions declare before they run. The declared type matters at load time, as the last
// case shows: there a chart is refused for it without an event being sent.
TEST(ControlActionsTest, ResultTypesAndFactories) {
    ActionsRuntime runtime;
    const auto& parser = runtime.parser();
    auto resultOf = [&](const char* name) {
        // Actions are registered in two tables, and a name missing from the first is looked up in
        // the second. That second lookup is not checked, so names passed here must exist in one of
        // them.
        if (const auto* creator = parser.functors.find(name)) return creator->createShared()->resultType();
        return parser.sequences.find(name)->createShared()->resultType();
    };
    EXPECT_EQ(resultOf("sequence"), typeid(void));
    EXPECT_EQ(resultOf("collection"), typeid(std::vector<std::any>));
    EXPECT_EQ(resultOf("and"), typeid(bool));
    EXPECT_EQ(resultOf("or"), typeid(bool));
    EXPECT_EQ(resultOf("choose"), typeid(std::any));
    // Declares the pair, not the value of its branch: "choose" needs the first half to know
    // whether to go on to the next child.
    EXPECT_EQ(resultOf("when"), typeid(action::BranchResult));
    EXPECT_EQ(resultOf("for"), typeid(std::vector<std::any>));
    EXPECT_EQ(resultOf("current_workflow"), typeid(std::shared_ptr<Flow>));
    EXPECT_EQ(resultOf("inc_counter"), typeid(void));
    EXPECT_EQ(resultOf("max"), typeid(std::any));
    EXPECT_EQ(resultOf("greater_then"), typeid(bool));
    // Names match exactly: the registered one is "greater_then", and case counts. "and" and "or"
    // are absent from this table because they are registered as sequences.
    EXPECT_FALSE(parser.functors.contains("greater_than"));
    EXPECT_FALSE(parser.functors.contains("Equals"));
    EXPECT_FALSE(parser.functors.contains("and"));
    EXPECT_FALSE(parser.functors.contains("or"));
    // A sequence yields its last child's value but declares none: no condition.
    const char* condition = R"(<wf><states initial="a"><state id="a"><on_enter/>
      <transition target="a"><condition><sequence><not/></sequence></condition></transition>
    </state></states></wf>)";
    // At run time the "not" inside would give a bool, but the check goes by the declared type of
    // the sequence, which is void.
    EXPECT_THAT([&] { runtime.addChart("c", condition); },
                ThrowsError(errorCategory(), Error::IncorrectActionReturnType));
}

// What the rendered rows cannot show: the types held and returned.
TEST(ControlActionsTest, HeldTypes) {
    ActionsRuntime runtime;
    // Builds an action from a bare expression without a chart, a workflow or a started runtime, so
    // that it can be executed directly on a Context and its typed result examined.
    auto load = [&](const std::string& xml) {
        auto document = std::make_shared<xml::Document>(xml.data(), xml.size());
        return runtime.parser().loadAction(*document->root());
    };
    Context context;
    // The variable starts as an int. After the increment it must hold a std::int64_t, since
    // std::any_cast to any other type throws; rendered as text, both would read "7".
    context.defineVar("c", std::any(5));
    load("<inc_counter name='c' count='i{2}'/>")->execute(context);
    EXPECT_EQ(std::any_cast<std::int64_t>(context.getVar("c")), 7);

    // The earliest of equal elements wins.
    context.eventData = std::vector<std::any>{3, std::int64_t{3}, 1};
    // The int 3 and the 64-bit 3 compare equal, so the type tells which was kept: the cast to int
    // succeeds for the first element alone. The "min" check below has the 64-bit value first and
    // expects that type.
    EXPECT_EQ(std::any_cast<int>(load("<max collection='@{event_data}'/>")->execute(context)), 3);
    context.eventData = std::vector<std::any>{std::int64_t{1}, 1};
    EXPECT_EQ(std::any_cast<std::int64_t>(load("<min collection='@{event_data}'/>")->execute(context)), 1);

    // The failure a "try_catch" caught stays the context's last error.
    load("<try_catch><try><fail code='i{4}'/></try><catch><noop/></catch></try_catch>")->execute(context);
    // Asserted because std::rethrow_exception must not be given a null pointer.
    ASSERT_TRUE(context.error);
    EXPECT_THAT([&] { std::rethrow_exception(context.error); },
                ThrowsError(errorCategory(), Error::InvalidChartFormat));
    // A "try" that succeeds does not clear the record: the error of the previous call is still
    // there. The "fail" in the unused "catch" would replace it, or escape, if that branch ran.
    load("<try_catch><try><noop/></try><catch><fail/></catch></try_catch>")->execute(context);
    EXPECT_THAT([&] { std::rethrow_exception(context.error); },
                ThrowsError(errorCategory(), Error::InvalidChartFormat));
    // Another category's code passes through "throw".
    context.error = std::make_exception_ptr(std::system_error(std::make_error_code(std::errc::io_error)));
    try {
        load("<throw message='m' throw_last_error_code='b{true}'/>")->execute(context);
        // Without this the test would pass silently if nothing were thrown.
        ADD_FAILURE() << "did not throw";
    } catch (const Exception& e) {
        // The new exception takes its message from the action but its code from the last error,
        // category included, even though that category is not the engine's.
        EXPECT_EQ(e.code(), std::make_error_code(std::errc::io_error));
    }
}

// The last error outlives the handler that caught it, not the event.
TEST(ControlActionsTest, LastErrorLastsForTheEvent) {
    ActionsRuntime runtime;
    // Traced through: "run" fails with code 4 in its transition action, where "try_catch" handles
    // it. Entering "a" then throws with the last error's code, which is still 4, and on_error
    // leads to "e". The event "again" starts without a last error, so the same "throw" in "f"
    // falls back to the general workflow error, and on_error leads to "g".
    runtime.addChart("flow", R"(<wf><states initial="idle">
      <state id="idle"><on_enter><noop/></on_enter>
        <transition event="run" target="a" on_error="e"><action><try_catch>
          <try><fail code="i{4}"/></try><catch><noop/></catch></try_catch></action></transition></state>
      <state id="a"><on_enter><throw message="m" throw_last_error_code="b{true}"/></on_enter></state>
      <state id="e"><on_enter><noop/></on_enter><transition event="again" target="f" on_error="g"/></state>
      <state id="f"><on_enter><throw message="m" throw_last_error_code="b{true}"/></on_enter></state>
      <state id="g"><on_enter><noop/></on_enter></state>
    </states></wf>)");
    runtime.start();
    auto workflow = runtime.createWorkflow("flow");
    // ASSERT_EQ leaves the enclosing function, which here is the lambda and not the test, and it
    // needs a void return type to do so.
    auto run = [&](const char* event) {
        auto future = workflow->processEventAsync(EventInput<Traits>{{}, event, {}});
        ASSERT_EQ(future.wait_for(5s), std::future_status::ready);
        // Would rethrow if the event itself failed. Neither event does, although a state throws in
        // both, because the transition's on_error takes the failure.
        future.get();
    };
    run("run");
    EXPECT_EQ(workflow->currentState()->id, "e");
    // Invalid chart format is the code of the handled failure, so it was carried from the
    // transition's action into the entry of the next state.
    EXPECT_THAT([&] { std::rethrow_exception(workflow->lastError()); },
                ThrowsError(errorCategory(), Error::InvalidChartFormat));
    run("again");
    EXPECT_EQ(workflow->currentState()->id, "g");
    // The general code proves that the earlier failure was forgotten between the events; had it
    // been kept, this would be invalid chart format again.
    EXPECT_THAT([&] { std::rethrow_exception(workflow->lastError()); },
                ThrowsError(errorCategory(), Error::WorkflowException));
}

TEST(ControlActionsTest, DebugRecordsShowLazyArgumentsAsUnknown) {
    ActionsRuntime runtime;
    // Built so that the records show every kind of ending: "throw" fails, "for" fails with it, and
    // "try_catch" handles the failure and ends normally.
    const std::string xml =
        "<try_catch><try><for each='x'><in><count_to n='i{1}'/></in><do><throw message='m'/></do></for></try>"
        "<catch><noop/></catch></try_catch>";
    auto document = std::make_shared<xml::Document>(xml.data(), xml.size());
    auto action = runtime.parser().loadAction(*document->root());
    Context context;
    // Must be set before execute, as the records compared below are those of a context in debug
    // mode.
    context.debug = true;
    action->execute(context);
    std::vector<std::string> records;
    for (const auto& record : context.actionRecords) {
        // Rendered as name(argument=value;...), with "!" added when the record holds an error.
        std::string text = record->name + "(";
        for (const auto& argument : record->arguments) text += argument->name + "=" + argument->value + ";";
        records.push_back(text + (record->error ? ")!" : ")"));
    }
    // Records come in the order in which the actions end, so inner ones precede the action that
    // contains them. "?" stands for an argument that is evaluated on demand, such as the body of
    // "for", and has no value to show when the call begins. An argument left out appears with its
    // default, as trace=false does.
    EXPECT_THAT(records, ::testing::ElementsAre(
                             "count_to(n=1;trace=false;)", "throw(message=m;throw_last_error_code=false;)!",
                             "for(each=x;in=?;do=?;)!", "noop()", "try_catch(try=?;catch=?;)"));
}

TEST(ControlActionsTest, DatesAndTimesOrderByCalendar) {
    using boost::gregorian::date;
    using boost::posix_time::ptime;
    namespace dt = boost::date_time;
    // The day number falls from 31 to 1 while the calendar moves forward, so an order by day of
    // the month would fail. Likewise 20:00 on the first date comes before midnight of the second,
    // which rules out an order by time of day.
    const date early(2020, 1, 31), late(2020, 2, 1);
    const ptime morning(early, boost::posix_time::hours(8)), evening(early, boost::posix_time::hours(20));
    // The three outcomes are listed separately because they need not complement each other: for a
    // date against a date-time all of them are false.
    struct Case {
        std::any a, b;
        bool equal, less, greater;
    };
    // The special values have places in the order too: negative infinity lies below ordinary
    // dates, while not_a_date_time lies above them but below positive infinity, and equals itself.
    // Dates and date-times follow the same rule.
    const Case cases[] = {
        {early, late, false, true, false},
        {early, date(2020, 1, 31), true, false, false},
        {morning, evening, false, true, false},
        {evening, ptime(late), false, true, false},
        {morning, ptime(early, boost::posix_time::hours(8)), true, false, false},
        {early, ptime(early), false, false, false},  // a date and a date-time do not compare
        {date(dt::neg_infin), early, false, true, false},
        {date(dt::not_a_date_time), late, false, false, true},
        {date(dt::not_a_date_time), date(dt::pos_infin), false, true, false},
        {date(dt::not_a_date_time), date(dt::not_a_date_time), true, false, false},
        {ptime(dt::neg_infin), morning, false, true, false},
        {ptime(dt::not_a_date_time), evening, false, false, true},
        {ptime(dt::not_a_date_time), ptime(dt::pos_infin), false, true, false},
    };
    for (const auto& c : cases) {
        // Names the pair in a failure message, since the rows have no labels and a std::any has no
        // readable form of its own.
        SCOPED_TRACE(anyToString(c.a) + " vs " + anyToString(c.b));
        EXPECT_EQ(anyEqual(c.a, c.b), c.equal);
        EXPECT_EQ(anyLess(c.a, c.b), c.less);
        EXPECT_EQ(anyGreater(c.a, c.b), c.greater);
    }
}

}  // namespace
}  // namespace nuvex::orvo::abstract_workflow::test
