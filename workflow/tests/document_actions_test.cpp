// The document actions, called through the run-time's registry on real
// workflows, and end to end through events of small definitions.
#include "workflow/document_actions.h"

#include "test_runtime.h"

#include "testing/error_matchers.h"
#include "testing/temp_dir.h"
#include "utils/errors/workflow.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/numeric/conversion/cast.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <limits>

namespace nuvex::orvo::workflow::test {
namespace {

using namespace std::chrono_literals;
using ::nuvex::orvo::testing::ThrowsError;
using Binding = TestRuntime::Binding;

// The schema behind the definitions here, with one leaf of each kind plus the shapes the paths
// need. "title" is the leaf whose absence makes a document invalid in the tests below. "people"
// stops at three items, each of which must have a name. "choice" is a one-of, and "a.c" may repeat
// without limit inside the single compound "a".
const char* const kSchema = R"(<document_data>
  <title type="string"/>
  <count type="integer" min_occurs="0"/>
  <flag type="boolean" min_occurs="0"/>
  <ratio type="float" min_occurs="0"/>
  <day type="date" min_occurs="0"/>
  <at type="datetime" min_occurs="0"/>
  <blob type="binary" min_occurs="0"/>
  <scan type="file" min_occurs="0"/>
  <people type="all" min_occurs="0" max_occurs="3"><name type="string"/><age type="integer" min_occurs="0"/></people>
  <choice type="one_of" min_occurs="0"><text type="string"/><num type="all"><n type="integer"/></num></choice>
  <a type="all"><b type="string" min_occurs="0"/><c type="all" min_occurs="0" max_occurs="*"><d type="string" min_occurs="0"/></c></a>
</document_data>)";

// A sequence for the definitions: its children in order, the last result.
class Steps : public abstract_workflow::ISequenceAction<Traits> {
public:
    std::type_index resultType() const override { return typeid(std::any); }
    std::any execute(Context& context) const override {
        // Stays empty when there are no children. Otherwise each child overwrites it, so the last
        // child's result is the sequence's own.
        std::any result;
        // A child that throws ends the loop: the later children don't run, and what the earlier
        // ones changed in the document is not taken back here.
        for (const auto& child : children) result = child->execute(context);
        return result;
    }
};

// Gives back the event's data untouched, so a definition can feed it to another action's argument,
// as kFlow does for "data" and "json".
class TestEvent : public abstract_workflow::Functor<Traits, TestEvent, Args_<>, std::any> {
public:
    static constexpr const char* kName = "test_event";
    std::any operator()(Context& context) const { return context.eventData; }
};

// Drains an enumerator of items: their paths and string values, joined.
class TestItems
    : public abstract_workflow::Functor<Traits, TestItems, Args_<action::Enumerator>, std::string> {
public:
    static constexpr const char* kName = "test_items";
    // Names the one argument in the order of Args_. The definition's <in> element binds to it.
    TestItems() : Functor({"in"}) {}
    std::string operator()(Context& context, const action::Enumerator& in) const {
        std::string text;
        // An empty std::any marks the end. The enumerator is called outside withData, which covers
        // only the reading of the item just given.
        for (auto next = in(); next.has_value(); next = in()) {
            const auto handle = std::any_cast<ItemHandle>(next);
            context.workflow->withData([&](Data& data) {
                auto item = handle.lock(data.document->data);
                // Index 0 is the first "name" below the item. The path written next to it has no
                // index, so a person named "added" gives "people=added;".
                auto* leaf = data.document->data.itemByPath(item.get(), 0, "name");
                text += item->path() + "=" + leaf->asSimpleItem()->asStringItem()->value().value_or("") + ";";
            });
        }
        return text;
    }
};

// Runs f and returns the Exception it throws by value, so that a test can check code, path and
// message of a single failure. Other exception types pass through to the test.
Exception caught(const std::function<void()>& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e;
    }
    // Not fatal: the test is marked as failed and goes on with the InternalError below, which the
    // caller's own checks then compare.
    ADD_FAILURE() << "no Exception";
    return Exception(abstract_workflow::Error::InternalError);
}

std::string pathInfo(const Exception& e) {
    const auto* text = errorInfo<TagErrorDocumentDataPath>(e);
    return text ? *text : "<none>";
}

// Gives each test its own directory and run-time. Tests write a definition with load(), start the
// run-time, create workflows and then either call single actions through call() or send events
// through event().
class DocumentActionsTest : public ::testing::Test {
protected:
    // The three test functors are registered before any definition is loaded, since kFlow names
    // them in its XML.
    DocumentActionsTest() {
        runtime_.registerSequence<Steps>("test_steps");
        runtime_.registerFunctor<TestEvent>("test_event");
        runtime_.registerFunctor<TestItems>("test_items");
        runtime_.environment().setConfigDirectory(dir_.path());
    }

    void load(const std::string& type, const std::string& states, const std::string& schema = kSchema) {
        // The stream is a temporary, destroyed at the end of this statement. The file is therefore
        // flushed and closed before loadWorkflow reads it.
        std::ofstream(dir_ / (type + ".xml")) << "<wf>" << schema << states << "</wf>";
        // A fatal assertion returns from load() alone, not from the test that called it. It also
        // requires that load() returns void.
        ASSERT_TRUE(runtime_.loadWorkflow(dir_ / (type + ".xml")));
    }

    // Loads the definition and starts the run-time, so a test calls it once and takes further
    // workflows from runtime_.createWorkflow("doc"). The single state has no transitions: the
    // document changes through the actions a test calls.
    FlowPtr workflow() {
        load("doc", R"(<states initial="s"><state id="s"><on_enter/></state></states>)");
        runtime_.start();
        return runtime_.createWorkflow("doc");
    }

    // One run of a freshly made action of that name, arguments bound as literals.
    std::any call(const FlowPtr& flow, const std::string& name,
                  std::vector<std::pair<std::string, std::any>> arguments = {}) {
        // The name must be one the registry knows, as the result of find is used at once. A new
        // action for each call means that no argument is left over from an earlier one.
        auto action = runtime_.parser().functors.find(name)->createShared();
        for (auto& [argument, value] : arguments)
            action->setArgument(argument, abstract_workflow::bindLiteral<Traits>(value));
        // The context's workflow is what an action works on when its "workflow" argument is not
        // bound. No event data is set.
        Context context;
        context.workflow = flow;
        return action->execute(context);
    }

    // The cast asks for the exact stored type, so a test that uses it checks the type along with
    // the value: integers come back as std::int64_t, floats as double. A leaf without a value
    // gives an empty std::any and thus std::bad_any_cast.
    template <class T>
    T value(const FlowPtr& flow, const std::string& path) {
        return std::any_cast<T>(call(flow, "document_data_value", {{"path", path}}));
    }

    // Sends one event and returns its result. An exception from the processing is rethrown by
    // get(), so a caller that expects a failure can take it from there.
    abstract_workflow::EventProcessingResult event(const FlowPtr& flow, const std::string& name,
                                                   std::any value = {}) {
        auto future = flow->processEventAsync({{}, name, std::move(value)});
        EXPECT_EQ(future.wait_for(5s), std::future_status::ready);
        return future.get();
    }

    ::nuvex::orvo::testing::TempDir dir_;
    // Declared after dir_ and so destroyed before it: the run-time, whose configuration directory
    // is dir_, never outlives it.
    TestRuntime runtime_;
};

// Two categories are needed because both namespaces have an Error::InvalidArgumentType. A bad
// "item" or leaf value is reported in the engine's category, a bad "data" or "xml" in the
// workflow's.
const auto& workflowErrors = workflow::errorCategory;
const auto& engineErrors = abstract_workflow::errorCategory;

// The steps build on each other: "title" must still be unset for the first checks, and the counts
// of "a.c" further down depend on which items the earlier calls created.
TEST_F(DocumentActionsTest, ReadingByPath) {
    auto flow = workflow();
    // A leaf without a value is empty, never "or" and never a failure.
    EXPECT_FALSE(call(flow, "document_data_value", {{"path", std::string("title")}}).has_value());
    EXPECT_FALSE(call(flow, "document_data_value", {{"path", std::string("title")}, {"or", 5}}).has_value());
    // "or" answers where the path leads to no leaf, be it the compound "a" or the unknown "nope".
    // It comes back with the type it was bound with, here int.
    EXPECT_EQ(std::any_cast<int>(call(flow, "document_data_value", {{"path", std::string("a")}, {"or", 5}})),
              5);
    EXPECT_EQ(
        std::any_cast<int>(call(flow, "document_data_value", {{"path", std::string("nope")}, {"or", 5}})), 5);
    auto missing = caught([&] { call(flow, "document_data_value", {{"path", std::string("a.zz")}}); });
    EXPECT_EQ(missing.code(), make_error_code(Error::DocumentDataItemNotFound));
    EXPECT_EQ(pathInfo(missing), "a.zz");
    EXPECT_EQ(pathInfo(caught([&] { call(flow, "document_data_value"); })), "");
    EXPECT_FALSE(
        std::any_cast<bool>(call(flow, "has_document_data_value", {{"path", std::string("title")}})));

    call(flow, "set_document_data_value", {{"path", std::string("title")}, {"value", std::string("T")}});
    EXPECT_EQ(value<std::string>(flow, "title"), "T");
    EXPECT_TRUE(std::any_cast<bool>(call(flow, "has_document_data_value", {{"path", std::string("title")}})));
    EXPECT_FALSE(std::any_cast<bool>(call(flow, "has_document_data_value", {{"path", std::string("a")}})));

    // Items: an empty path gives the start item when it is a compound.
    auto a = std::any_cast<ItemHandle>(call(flow, "document_data_item", {{"path", std::string("a")}}));
    auto same =
        std::any_cast<ItemHandle>(call(flow, "document_data_item", {{"item", a}, {"path", std::string("")}}));
    EXPECT_FALSE(same.isNull());
    // document_data_item hands out compounds, so the leaf "title" is refused as not found,
    // although has_document_data_item just below confirms that it exists.
    EXPECT_THAT(
        [&] {
            call(flow, "document_data_item", {{"path", std::string("title")}});
        },
        ThrowsError(workflowErrors(), Error::DocumentDataItemNotFound));
    EXPECT_TRUE(std::any_cast<bool>(call(flow, "has_document_data_item", {{"path", std::string("title")}})));
    EXPECT_FALSE(std::any_cast<bool>(call(flow, "has_document_data_item", {{"path", std::string("a.b")}})));
    // With neither a path nor an item the answer is false, even though the root is there. With the
    // compound "a" as the item, the same empty path gives true.
    EXPECT_FALSE(std::any_cast<bool>(call(flow, "has_document_data_item", {{"path", std::string("")}})));
    EXPECT_TRUE(std::any_cast<bool>(call(flow, "has_document_data_item", {{"item", a}})));

    // "document_data_item" creates what the schema allows, with the index at every level.
    auto c = std::any_cast<ItemHandle>(call(flow, "document_data_item", {{"path", std::string("a.c")}}));
    EXPECT_FALSE(c.isNull());
    // The lookup of "a.c" above made the first "c", hence one item where there was none.
    EXPECT_EQ(
        std::any_cast<std::uint32_t>(call(flow, "document_data_items_count", {{"path", std::string("a.c")}})),
        1u);
    // An item without a path counts as itself, 1. With no item either, the count is 0, and an
    // unknown path also gives 0 where document_data_value would throw.
    EXPECT_EQ(std::any_cast<std::uint32_t>(call(flow, "document_data_items_count", {{"item", c}})), 1u);
    EXPECT_EQ(std::any_cast<std::uint32_t>(call(flow, "document_data_items_count")), 0u);
    EXPECT_EQ(
        std::any_cast<std::uint32_t>(call(flow, "document_data_items_count", {{"path", std::string("x.y")}})),
        0u);
    // The index counts at every level: c's second item is there, a's is not.
    call(flow, "set_document_data_value",
         {{"item", a}, {"path", std::string("c.d")}, {"index", 7}, {"value", std::string("D")}});
    // Index 7 lies past the end of a group with one item. One new "c" is appended and not seven,
    // so the count goes from 1 to 2.
    EXPECT_EQ(
        std::any_cast<std::uint32_t>(call(flow, "document_data_items_count", {{"path", std::string("a.c")}})),
        2u);
    EXPECT_TRUE(std::any_cast<bool>(
        call(flow, "has_document_data_item", {{"item", a}, {"path", std::string("c")}, {"index", 1}})));
    // From the root, index 1 applies to "a" as well, and there is no second "a". Starting at the
    // handle of "a", as above, leaves "c" as the first level the index applies to.
    EXPECT_FALSE(std::any_cast<bool>(
        call(flow, "has_document_data_item", {{"path", std::string("a.c")}, {"index", 1}})));
    auto groupC = std::any_cast<action::Enumerator>(
        call(flow, "enum_document_data_items", {{"path", std::string("a.c")}}));
    // Skips the first "c", which has no "d". The next call gives the second one, where index 7 put
    // "D".
    groupC();
    EXPECT_EQ(std::any_cast<std::string>(
                  call(flow, "document_data_value", {{"item", groupC()}, {"path", std::string("d")}})),
              "D");

    // "item" as text: empty is the root, anything else the wrong type.
    EXPECT_EQ(std::any_cast<std::string>(call(flow, "document_data_value",
                                              {{"item", std::string()}, {"path", std::string("title")}})),
              "T");
    EXPECT_THAT(
        [&] {
            call(flow, "document_data_value", {{"item", std::string("a")}, {"path", std::string("x")}});
        },
        ThrowsError(engineErrors(), abstract_workflow::Error::InvalidArgumentType));
    EXPECT_THAT(
        [&] {
            call(flow, "document_data_value", {{"item", 5}});
        },
        ThrowsError(engineErrors(), abstract_workflow::Error::InvalidArgumentType));
    // The index is converted to an unsigned type with a range check. A negative one ends in
    // Boost's own exception, not in an error code of either category.
    EXPECT_THROW(call(flow, "document_data_value", {{"path", std::string("title")}, {"index", -1}}),
                 boost::numeric::negative_overflow);
}

TEST_F(DocumentActionsTest, SetValueTakesEachKindsOwnTypes) {
    auto flow = workflow();
    // The value travels as std::any, so the C++ type written at the call decides how the leaf
    // treats it: 7 is an int, 0.5f a float.
    auto set = [&](const char* path, std::any v) {
        call(flow, "set_document_data_value", {{"path", std::string(path)}, {"value", std::move(v)}});
    };
    set("count", 7);
    EXPECT_EQ(value<std::int64_t>(flow, "count"), 7);
    set("count", static_cast<short>(-3));
    EXPECT_EQ(value<std::int64_t>(flow, "count"), -3);
    set("count", static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
    EXPECT_EQ(value<std::int64_t>(flow, "count"), std::numeric_limits<std::int64_t>::max());
    // The largest std::uint64_t, 2^64 - 1, is beyond the largest std::int64_t, 2^63 - 1, which was
    // accepted just before. It is refused and not wrapped to -1.
    EXPECT_THROW(set("count", std::numeric_limits<std::uint64_t>::max()), boost::numeric::positive_overflow);
    set("ratio", 0.5f);
    // 0.5 has an exact binary form, so the step from float to double loses nothing and the values
    // can be compared with EXPECT_EQ.
    EXPECT_EQ(value<double>(flow, "ratio"), 0.5);
    set("flag", true);
    EXPECT_TRUE(value<bool>(flow, "flag"));
    set("day", boost::gregorian::date(2024, 2, 29));
    EXPECT_EQ(value<boost::gregorian::date>(flow, "day"), boost::gregorian::date(2024, 2, 29));
    set("at", boost::posix_time::ptime(boost::gregorian::date(2024, 1, 2), boost::posix_time::hours(3)));
    EXPECT_EQ(value<boost::posix_time::ptime>(flow, "at").time_of_day(), boost::posix_time::hours(3));
    set("blob", std::make_shared<std::vector<char>>(std::vector<char>{'x', 'y'}));
    // The types differ by direction: a buffer goes in as a shared pointer to a vector and comes
    // out as the vector itself.
    EXPECT_EQ(value<std::vector<char>>(flow, "blob"), (std::vector<char>{'x', 'y'}));

    // No text is parsed and no value clears a leaf.
    EXPECT_THROW(set("flag", std::string("true")), std::bad_any_cast);
    // A boolean leaf fails with std::bad_any_cast, unlike the kinds in the table below, which
    // report InvalidArgumentType. Code that catches the error must allow for both.
    EXPECT_THROW(set("flag", std::any()), std::bad_any_cast);
    // Mostly near misses: a bool for an integer, an int for a float, a date for a datetime. Widths
    // convert within a kind, as shown above, but one kind does not turn into another.
    const std::pair<const char*, std::any> refused[] = {
        {"day", std::string("2024-01-01")},
        {"count", std::string("1")},
        {"count", true},
        {"ratio", 1},
        {"title", 5},
        {"blob", std::string("x")},
        {"at", boost::gregorian::date(2024, 1, 1)},
        {"title", std::any()},
        {"count", std::any()},
    };
    for (const auto& [path, v] : refused) {
        SCOPED_TRACE(path);
        EXPECT_THAT([&] { set(path, v); },
                    ThrowsError(engineErrors(), abstract_workflow::Error::InvalidArgumentType));
    }
    // Still the value from before the overflow and the refused writes: a failed set leaves the old
    // value in place.
    EXPECT_EQ(value<std::int64_t>(flow, "count"), std::numeric_limits<std::int64_t>::max());
    // A null buffer has the right type and a bad value, hence InvalidArgument here and not
    // InvalidArgumentType.
    auto empty = caught([&] { set("blob", std::shared_ptr<std::vector<char>>()); });
    EXPECT_EQ(empty.code(), make_error_code(abstract_workflow::Error::InvalidArgument));
    EXPECT_EQ(*specificErrorMessage(empty), "Пустой указатель на буфер");
    EXPECT_THAT(throwFunction(empty), ::testing::HasSubstr("setValue"));

    // The root and compounds are no leaves.
    EXPECT_EQ(pathInfo(caught([&] { call(flow, "set_document_data_value", {{"value", 1}}); })), "");
    EXPECT_EQ(pathInfo(caught([&] { set("a", 1); })), "a");
    // An empty path with a leaf as "item" sets that leaf.
    set("a.b", std::string("B"));
    // An enumerator also gives handles to leaves, which document_data_item refuses to do. This is
    // how the test gets hold of "a.b" itself.
    auto leaf = std::any_cast<action::Enumerator>(
        call(flow, "enum_document_data_items", {{"path", std::string("a.b")}}))();
    call(flow, "set_document_data_value", {{"item", leaf}, {"value", std::string("B2")}});
    EXPECT_EQ(value<std::string>(flow, "a.b"), "B2");
    // The leaf exists and could be set through this handle, yet with an empty path it does not
    // count as an item. The compound "a" did in the same call.
    EXPECT_FALSE(std::any_cast<bool>(call(flow, "has_document_data_item", {{"item", leaf}})));
}

TEST_F(DocumentActionsTest, InsertAndRemove) {
    auto flow = workflow();
    // Reads the group through a new enumerator each time, so the text shows the present order. A
    // space follows each name, the last one too.
    auto names = [&] {
        std::string text;
        auto people = std::any_cast<action::Enumerator>(
            call(flow, "enum_document_data_items", {{"path", std::string("people")}}));
        for (auto person = people(); person.has_value(); person = people())
            text += std::any_cast<std::string>(call(flow, "document_data_value",
                                                    {{"item", person}, {"path", std::string("name")}})) +
                    " ";
        return text;
    };
    // Inserting returns a handle to the new person, which serves as the start for setting its
    // name. The group therefore counts the person before it has one.
    auto insert = [&](std::uint32_t index, const char* name) {
        auto person =
            call(flow, "insert_document_data_item", {{"path", std::string("people")}, {"index", index}});
        call(flow, "set_document_data_value",
             {{"item", person}, {"path", std::string("name")}, {"value", std::string(name)}});
    };
    // An index past the end appends. Index 9 on an empty group gives "b", index 0 puts "a" in
    // front, and index 5 on two items adds "c" last: a, b, c.
    insert(9, "b");
    insert(0, "a");
    insert(5, "c");
    EXPECT_EQ(names(), "a b c ");
    // A fourth person would exceed max_occurs="3". The insert itself throws, so the name is never
    // set, and the message is the path of the full group.
    auto full = caught([&] { insert(0, "d"); });
    EXPECT_EQ(full.code(), make_error_code(Error::InvalidDocumentDataItemPath));
    EXPECT_EQ(*specificErrorMessage(full), "people");
    EXPECT_EQ(*specificErrorMessage(caught([&] {
        call(flow, "insert_document_data_item", {{"path", std::string("title.x")}});
    })),
              "title.x");
    // When the parent cannot be found, the message names the parent and not the whole path:
    // "zz.x.y" gives "zz.x". With the leaf "title" as parent, above, it is the whole path.
    EXPECT_EQ(*specificErrorMessage(caught([&] {
        call(flow, "insert_document_data_item", {{"path", std::string("zz.x.y")}});
    })),
              "invalid parent path zz.x");

    // Three people have the indexes 0 to 2, so index 3 removes nothing and raises no error. Index
    // 1 then takes out "b".
    call(flow, "remove_document_data_item", {{"path", std::string("people")}, {"index", 3}});
    call(flow, "remove_document_data_item", {{"path", std::string("people")}, {"index", 1}});
    EXPECT_EQ(names(), "a c ");
    // Without an index the whole group goes, both "a" and "c", and not just the first item.
    call(flow, "remove_document_data_item", {{"path", std::string("people")}});
    EXPECT_EQ(names(), "");
    call(flow, "remove_document_data_item",
         {{"path", std::string("people")}});  // nothing there: nothing done

    // A missing path and an unsuitable parent share one code. The argument name in the error tells
    // them apart: "path" here, "path or item" below.
    auto noPath = caught([&] { call(flow, "remove_document_data_item"); });
    EXPECT_EQ(noPath.code(), make_error_code(Error::InvalidArgumentValue));
    EXPECT_EQ(*errorInfo<TagErrorArgumentName>(noPath), "path");
    // A leaf or one-of parent has no groups.
    for (const char* path : {"title.x", "choice.x", "zz.y"}) {
        auto bad = caught([&] { call(flow, "remove_document_data_item", {{"path", std::string(path)}}); });
        EXPECT_EQ(bad.code(), make_error_code(Error::InvalidArgumentValue)) << path;
        EXPECT_EQ(*errorInfo<TagErrorArgumentName>(bad), "path or item");
    }
    // Parents missing from the data are created, then nothing is removed.
    call(flow, "remove_document_data_item", {{"path", std::string("a.c.d")}});
    // Looking for "a.c.d" created the one "c" that is counted here.
    EXPECT_EQ(
        std::any_cast<std::uint32_t>(call(flow, "document_data_items_count", {{"path", std::string("a.c")}})),
        1u);
}

TEST_F(DocumentActionsTest, EnumeratorsAndHandlesFollowTheDocument) {
    auto flow = workflow();
    // Index 9 is past the end on each pass, so the people stand in the order x, y, z.
    for (const char* name : {"x", "y", "z"}) {
        auto person =
            call(flow, "insert_document_data_item", {{"path", std::string("people")}, {"index", 9}});
        call(flow, "set_document_data_value",
             {{"item", person}, {"path", std::string("name")}, {"value", std::string(name)}});
    }
    auto enumerate = [&](const std::string& path) {
        return std::any_cast<action::Enumerator>(call(flow, "enum_document_data_items", {{"path", path}}));
    };
    auto people = enumerate("people");
    auto first = std::any_cast<ItemHandle>(people());
    auto second = std::any_cast<ItemHandle>(people());
    // A remove between calls is seen by the next one.
    call(flow, "remove_document_data_item", {{"path", std::string("people")}, {"index", 0}});
    // The enumerator goes by position. It gave positions 0 and 1, x and y. Removing x leaves y at
    // 0 and z at 1, so position 2 is past the end and z is not given.
    auto third = people();
    EXPECT_FALSE(third.has_value());  // two are left and two were given
    EXPECT_FALSE(people().has_value());

    // The removed item's handle names nothing now: no start, not the root.
    EXPECT_FALSE(std::any_cast<bool>(call(flow, "has_document_data_item", {{"item", first}})));
    EXPECT_EQ(std::any_cast<std::uint32_t>(call(flow, "document_data_items_count", {{"item", first}})), 0u);
    EXPECT_THAT(
        [&] {
            call(flow, "set_document_data_value",
                 {{"item", first}, {"path", std::string("title")}, {"value", std::string("no")}});
        },
        ThrowsError(workflowErrors(), Error::DocumentDataItemNotFound));
    // Had the dead handle been taken for the root, the set above would have written "no" into the
    // document's title.
    EXPECT_FALSE(
        std::any_cast<bool>(call(flow, "has_document_data_value", {{"path", std::string("title")}})));
    // A handle that moved with its group still names its item.
    EXPECT_EQ(std::any_cast<std::string>(
                  call(flow, "document_data_value", {{"item", second}, {"path", std::string("name")}})),
              "y");

    // An unknown parent, a leaf, a one-of and an empty path have no group to walk. Each gives an
    // enumerator that ends at once, not an error.
    for (const char* path : {"zz.people", "title.x", "choice.text", ""}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(enumerate(path)().has_value());
    }

    // An item of another workflow is not one of this document's.
    auto other = runtime_.createWorkflow("doc");
    EXPECT_FALSE(std::any_cast<bool>(call(other, "has_document_data_item", {{"item", second}})));
    // Made while this workflow still has y and z, and not called until its people are gone.
    auto foreign = enumerate("people");
    // The "workflow" argument takes precedence over the context's. A group without items still
    // yields an enumerator, just one with nothing to give.
    EXPECT_TRUE(call(flow, "enum_document_data_items", {{"workflow", other}, {"path", std::string("people")}})
                    .has_value());

    // The enumerator outlives its parent and its workflow without harm.
    call(flow, "modify_document_data", {{"data", std::string(R"({"title":"t"})")}});
    EXPECT_FALSE(foreign().has_value());
    auto late = enumerate("people");
    // The weak pointer shows who keeps the workflow alive. Once the run-time has unloaded it and
    // the test's own pointer is reset, it must be gone, although "late" and the handles still
    // exist.
    std::weak_ptr<Flow> weak = flow;
    runtime_.unloadWorkflow(flow->id());
    flow.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_FALSE(late().has_value());
}

// One document goes through the whole test, so each expectation rests on the calls before it. The
// count of 5 and the title "root" are kept on purpose to show that the failing calls changed
// nothing.
TEST_F(DocumentActionsTest, WholeDocuments) {
    auto flow = workflow();
    call(flow, "set_document_data_value", {{"path", std::string("a.b")}, {"value", std::string("keep")}});
    // Merge takes over what the text sets; the check fails afterwards and the merge stays.
    call(flow, "merge_document_data", {{"data", std::string(R"({"count":3})")}, {"validate_data", false}});
    // This call leaves out "validate_data" and is checked, so checking is the default. The missing
    // title fails it, but count is 4 by then.
    auto invalid = caught([&] {
        call(flow, "merge_document_data", {{"data", std::string(R"({"count":4})")}});
    });
    EXPECT_EQ(invalid.code(), make_error_code(Error::InvalidDocumentData));
    EXPECT_EQ(pathInfo(invalid), "title");
    EXPECT_EQ(value<std::int64_t>(flow, "count"), 4);
    EXPECT_EQ(value<std::string>(flow, "a.b"), "keep");

    // Copy checks the source first and changes nothing when it fails.
    auto bad = caught([&] {
        call(flow, "copy_document_data", {{"data", std::string(R"({"people":[{"age":1}]})")}});
    });
    EXPECT_EQ(pathInfo(bad), "people.name");
    EXPECT_EQ(value<std::int64_t>(flow, "count"), 4);
    // Items the text leaves out escape the check and go.
    call(flow, "copy_document_data", {{"data", std::string(R"({"count":5})")}});
    EXPECT_EQ(value<std::int64_t>(flow, "count"), 5);
    // Copying replaces the document: "a" goes, with the "keep" that the merges above left alone.
    EXPECT_FALSE(std::any_cast<bool>(call(flow, "has_document_data_item", {{"path", std::string("a")}})));
    EXPECT_FALSE(std::any_cast<bool>(call(flow, "has_document_data_item", {{"path", std::string("title")}})));

    // An array where an object is needed, an unfinished object, empty text, and a stray word
    // inside an otherwise good object.
    for (const char* text : {"[1]", "{", "", R"({"title":"a"} x)"}) {
        SCOPED_TRACE(text);
        EXPECT_THAT(
            [&] {
                call(flow, "modify_document_data", {{"data", std::string(text)}});
            },
            ThrowsError(workflowErrors(), Error::InvalidJsonValue));
    }
    EXPECT_THAT(
        [&] {
            call(flow, "merge_document_data", {{"data", 5}});
        },
        ThrowsError(workflowErrors(), Error::InvalidArgumentType));
    EXPECT_THAT([&] { call(flow, "merge_document_data"); },
                ThrowsError(workflowErrors(), Error::InvalidArgumentType));
    // A null document pointer is treated like a missing argument or one of the wrong type.
    EXPECT_THAT(
        [&] {
            call(flow, "merge_document_data", {{"data", std::shared_ptr<xml::Document>()}});
        },
        ThrowsError(workflowErrors(), Error::InvalidArgumentType));
    // Outside JSON names no local files.
    const auto local = dir_ / "secret.bin";
    // The file exists, so the error below cannot come from a path that leads nowhere.
    std::ofstream(local) << "s";
    EXPECT_THAT(
        [&] {
            call(flow, "merge_document_data",
                 {{"data", std::string(R"({"scan":"localPath:)" + local.string() + "\"}")}});
        },
        ThrowsError(workflowErrors(), Error::InvalidJsonValue));
    EXPECT_EQ(value<std::int64_t>(flow, "count"), 5);

    // json_merge_to_document loads into the item at the path, creating the way.
    call(flow, "json_merge_to_document",
         {{"dst_path", std::string("a.c")}, {"json", std::string(R"({"d":"D"})")}});
    EXPECT_EQ(value<std::string>(flow, "a.c.d"), "D");
    call(flow, "json_merge_to_document", {{"json", std::string(R"({"title":"root"})")}});
    EXPECT_EQ(value<std::string>(flow, "title"), "root");
    // The path is checked against the schema even though the empty object would load nothing.
    EXPECT_THAT(
        [&] {
            call(flow, "json_merge_to_document",
                 {{"dst_path", std::string("a.zz")}, {"json", std::string("{}")}});
        },
        ThrowsError(workflowErrors(), Error::InvalidDocumentDataItemPath));
    // "json" is left out here, and the error is about the JSON, not about the leaf as target.
    EXPECT_THAT(
        [&] {
            call(flow, "json_merge_to_document", {{"dst_path", std::string("title")}});
        },
        ThrowsError(workflowErrors(), Error::InvalidJsonValue));
    EXPECT_EQ(value<std::string>(flow, "title"), "root");

    // The envelope: "external_id" only when set, then "data"; and back in.
    auto xml = std::any_cast<std::shared_ptr<xml::Document>>(call(flow, "document_to_xml"));
    auto children = xml->root()->children();
    // Fatal, because the next line reads the first child and must not run on an empty list.
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children[0].tagName(), "data");
    call(flow, "set_document_external_id", {{"value", std::string("A-1")}});
    xml = std::any_cast<std::shared_ptr<xml::Document>>(call(flow, "document_to_xml"));
    children = xml->root()->children();
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children[0].tagName(), "external_id");
    EXPECT_EQ(children[0].textContent(), "A-1");
    auto other = runtime_.createWorkflow("doc");
    call(other, "xml_merge_to_document", {{"xml", xml}});
    EXPECT_EQ(value<std::string>(other, "a.c.d"), "D");
    EXPECT_EQ(std::any_cast<std::string>(call(other, "document_external_id")), "A-1");
    // The envelope itself as "data": its children name no items.
    call(other, "merge_document_data", {{"data", xml}, {"validate_data", false}});
    // The root's children in the envelope are "external_id" and "data". Neither is in the schema,
    // so the merge finds nothing to set and the title stays.
    EXPECT_EQ(value<std::string>(other, "title"), "root");
    // An envelope without "data" still brings its identifier, here under a root tag named "any".
    const std::string idOnly = "<any><external_id>B-2</external_id></any>";
    call(other, "xml_merge_to_document",
         {{"xml", std::make_shared<xml::Document>(idOnly.data(), idOnly.size())}, {"validate_data", true}});
    EXPECT_EQ(std::any_cast<std::string>(call(other, "document_external_id")), "B-2");
    EXPECT_THAT([&] { call(other, "xml_merge_to_document"); },
                ThrowsError(workflowErrors(), Error::InvalidArgumentType));
}

// Covers the two identifiers and the validity check. The second workflow shows that an action
// given "workflow" acts on that one and leaves the context's own alone.
TEST_F(DocumentActionsTest, IdentifiersAndValidity) {
    auto flow = workflow();
    auto other = runtime_.createWorkflow("doc");
    EXPECT_EQ(std::any_cast<std::string>(call(flow, "document_external_id")), "");
    // Without "value" the identifier becomes an empty string, which is not the same as unset: the
    // envelope below now starts with "external_id". Reading it gives "" in both cases.
    call(flow, "set_document_external_id");
    flow->withData([](Data& data) { EXPECT_EQ(data.document->externalId, std::string()); });
    auto xml = std::any_cast<std::shared_ptr<xml::Document>>(call(flow, "document_to_xml"));
    EXPECT_EQ(xml->root()->children()[0].tagName(), "external_id");
    // The second order id replaces the first. The context's workflow, asked last, still has none.
    call(flow, "set_epgu_order_id", {{"workflow", other}, {"order_id", std::string("123")}});
    call(flow, "set_epgu_order_id", {{"workflow", other}, {"order_id", std::string("456")}});
    EXPECT_EQ(std::any_cast<std::string>(call(flow, "epgu_order_id", {{"workflow", other}})), "456");
    EXPECT_EQ(std::any_cast<std::string>(call(flow, "epgu_order_id")), "");

    EXPECT_FALSE(std::any_cast<bool>(call(flow, "is_document_data_valid")));
    call(flow, "set_document_data_value", {{"path", std::string("title")}, {"value", std::string("t")}});
    EXPECT_TRUE(std::any_cast<bool>(call(flow, "is_document_data_valid")));

    // document_to_xml needs the context's workflow started.
    auto loose = std::make_shared<Flow>(runtime_.findChart("doc"), boost::uuids::uuid{});
    // The context's workflow was built directly from the chart and never started, while the
    // "workflow" argument is a running one. The error can therefore only come from the context.
    Context context;
    context.workflow = loose;
    auto action = runtime_.parser().functors.find("document_to_xml")->createShared();
    action->setArgument("workflow", abstract_workflow::bindLiteral<Traits>(flow));
    EXPECT_THAT([&] { action->execute(context); },
                ThrowsError(engineErrors(), abstract_workflow::Error::WorkflowNotStarted));
}

// The action is built by hand because call() makes its own context and leaves debug alone.
TEST_F(DocumentActionsTest, DebugRecordsNameEveryArgument) {
    auto flow = workflow();
    auto action = runtime_.parser().functors.find("document_data_value")->createShared();
    action->setArgument("path", abstract_workflow::bindLiteral<Traits>(std::string("count")));
    action->setArgument("index", abstract_workflow::bindLiteral<Traits>(3));
    action->setArgument("or", abstract_workflow::bindLiteral<Traits>(std::string("none")));
    Context context;
    context.workflow = flow;
    context.debug = true;
    // Nothing stands at index 3 of "count", so "or" answers. An existing leaf without a value
    // would have given an empty result instead.
    EXPECT_EQ(std::any_cast<std::string>(action->execute(context)), "none");
    ASSERT_EQ(context.actionRecords.size(), 1u);
    std::vector<std::pair<std::string, std::string>> texts;
    for (const auto& argument : context.actionRecords[0]->arguments)
        texts.emplace_back(argument->name, argument->value);
    EXPECT_EQ(context.actionRecords[0]->name, "document_data_value");
    // The records keep the action's own order of arguments, not the order in which they were set
    // above. Unbound ones appear as "?", and the number 3 as text.
    EXPECT_EQ(texts,
              (std::vector<std::pair<std::string, std::string>>{
                  {"workflow", "?"}, {"path", "count"}, {"item", "?"}, {"index", "3"}, {"or", "none"}}));
}

// A definition that fills its document from events and reads it back.
const char* const kFlow = R"(<states initial="new">
  <state id="new"><on_enter/>
    <transition event="add" target="new"><action><test_steps>
      <set_document_data_value path="name" value="added"><item><insert_document_data_item path="people" index="9"/></item></set_document_data_value>
      <json_merge_to_document dst_path="a" json='{"b":"from json"}'/>
    </test_steps></action></transition>
    <transition event="fill" target="filled"><action><test_steps>
      <merge_document_data validate_data="false"><data><test_event/></data></merge_document_data>
      <set_document_data_value path="a.c.d"><value><document_data_value path="a.b"/></value></set_document_data_value>
    </test_steps></action></transition>
  </state>
  <state id="filled"><on_enter><history text="$D{title}"/></on_enter>
    <transition event="list" target="filled"><action><history><text><test_items><in><enum_document_data_items path="people"/></in></test_items></text></history></action></transition>
    <transition event="age" target="filled"><action><for each="p"><in><enum_document_data_items path="people"/></in>
      <do><set_document_data_value item="${p}" path="age" value="i{7}"/></do></for></action></transition>
    <transition event="check" target="checked"><condition><has_document_data_value path="title"/></condition>
      <action><json_merge_to_document validate_data="true"><json><test_event/></json></json_merge_to_document></action></transition>
  </state>
  <state id="checked"><on_enter/></state>
</states>)";

// Walks kFlow from "new" to "checked". The events must come in this order, as "fill" copies the
// "a.b" that "add" loaded, and "list" and "age" need the person that "add" inserted.
TEST_F(DocumentActionsTest, EndToEndThroughEvents) {
    load("flow", kFlow);
    runtime_.start();
    auto flow = runtime_.createWorkflow("flow");
    // The transition leads back to "new", so the state is the same afterwards and the status is
    // what shows that it ran.
    EXPECT_EQ(event(flow, "add").status, abstract_workflow::EventProcessingStatus::Transitioned);
    EXPECT_EQ(value<std::string>(flow, "a.b"), "from json");
    // The event's document data is merged; the literal reads it back.
    auto filled = event(flow, "fill", std::string(R"({"title":"T","count":2})"));
    EXPECT_EQ(flow->currentState()->id, "filled");
    // The event's result comes from the entry action of "filled", whose text is the title just
    // merged.
    EXPECT_EQ(std::any_cast<std::string>(filled.result), "T");
    EXPECT_EQ(value<std::int64_t>(flow, "count"), 2);
    EXPECT_EQ(value<std::string>(flow, "a.c.d"), "from json");
    event(flow, "list");
    flow->withData([](Data& data) {
        // The first "T" was written on entering "filled". "list" then writes the people during its
        // transition and enters "filled" again, which adds the second "T".
        EXPECT_EQ(data.history, (std::vector<std::string>{"T", "people=added;", "T"}));
    });

    // "for" walks the group with the loop variable as each step's start item.
    event(flow, "age");
    // No index is given, so this reads the first person. The literal i{7} in the definition is
    // stored as an integer, not as text.
    EXPECT_EQ(
        std::any_cast<std::int64_t>(call(flow, "document_data_value", {{"path", std::string("people.age")}})),
        7);

    // A check that fails reaches the caller with the faulty paths; the load stays.
    auto future = flow->processEventAsync(
        {{}, "check", std::string(R"({"title":"U","people":[{"age":1},{"age":2},{}]})")});
    ASSERT_EQ(future.wait_for(5s), std::future_status::ready);
    // get() rethrows what the processing threw, so caught() receives the action's own exception
    // with its path information.
    auto error = caught([&] { future.get(); });
    EXPECT_EQ(error.code(), make_error_code(Error::InvalidDocumentData));
    // Three people were sent and two are faulty. The list is merged by position: the first entry
    // meets the person named "added" and keeps that name, while the second and third are new and
    // have none.
    EXPECT_EQ(pathInfo(error), "people.name, people.name");
    EXPECT_EQ(value<std::string>(flow, "title"), "U");
    // The failed action stops the transition, so the same event can be sent again from this state.
    EXPECT_EQ(flow->currentState()->id, "filled");

    // The empty first entry leaves "added" as it is, and the other two fill in the missing names
    // "q" and "r". The title "U" kept from the failed attempt meets the condition, so the check
    // now passes.
    EXPECT_EQ(event(flow, "check", std::string(R"({"people":[{},{"name":"q"},{"name":"r"}]})")).status,
              abstract_workflow::EventProcessingStatus::Transitioned);
    EXPECT_EQ(flow->currentState()->id, "checked");
}

}  // namespace
}  // namespace nuvex::orvo::workflow::test
