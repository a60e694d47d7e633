/*
 * Takes workflow definitions from XML on disk to running workflows and checks each stage. A test
 * writes files into a temporary configuration directory and loads them, which registers a chart
 * and a document schema under the file's stem. It then inspects those, or calls start(),
 * createWorkflow() and run() in that order to push events through. The directory and the runtime
 * are shared by the fixture's helpers within one test and built anew for the next. Failures show
 * up as a false return, a thrown error or captured log text. One test stays outside the fixture
 * and builds documents straight from a schema object.
 */
#include "workflow/runtime.h"

#include "test_runtime.h"

#include "testing/error_matchers.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

namespace nuvex::orvo::workflow::test {
namespace {

using namespace std::chrono_literals;
using ::nuvex::orvo::testing::ThrowsError;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The default chart for tests that care about something else. From s, "go" reaches t, whose
// on_enter records "t" in the history, while "bad" has the same target but runs a failing action
// on the way.
const char* const kStates = R"(<states initial="s"><state id="s"><on_enter/>
    <transition event="go" target="t"/><transition event="bad" target="t"><action><fail/></action></transition>
  </state><state id="t"><on_enter><history text="t"/></on_enter></state></states>)";

// GoogleTest constructs this class afresh for each TEST_F, so files, charts and schemas registered
// by one test cannot reach another.
class RuntimeTest : public ::testing::Test {
protected:
    // Include paths such as "items/last.xml" are resolved from the configuration directory, not
    // from the folder of the including file. It must therefore be set before a definition with
    // includes is loaded.
    RuntimeTest() {
        std::filesystem::create_directories(dir_ / "workflows");
        runtime_.environment().setConfigDirectory(dir_.path());
    }

    // Replaces a file that already exists, which the reload in ChartAndSchemaAreRegisteredTogether
    // depends on. The stream is a temporary, so the text is flushed and the file closed when the
    // statement ends, before a load can read it.
    void write(const std::string& name, const std::string& text) {
        std::filesystem::create_directories((dir_ / name).parent_path());
        std::ofstream(dir_ / name) << text;
    }

    // Joins the two parts unescaped under one root element, so both must be well-formed XML by
    // themselves. A test that must leave out a part calls write() directly instead.
    void writeDefinition(const std::string& name, const std::string& documentData,
                         const std::string& states = kStates) {
        write(name, "<wf>" + documentData + states + "</wf>");
    }

    // Returns the top-level item names in schema order, which lets callers check how includes were
    // merged. The type must have been loaded successfully before.
    std::vector<std::string> schemaItems(const std::string& type) {
        std::vector<std::string> names;
        for (const auto* item : runtime_.schemas().at(type)->root()->items()) names.push_back(item->name());
        return names;
    }

    // Sends an event with nothing but its name filled in and waits for the outcome. If the
    // transition fails, get() rethrows its exception here, and the test for failed transitions
    // expects exactly that.
    abstract_workflow::EventProcessingResult run(const FlowPtr& workflow, const std::string& name) {
        auto future = workflow->processEventAsync({{}, name, {}});
        EXPECT_EQ(future.wait_for(5s), std::future_status::ready);
        return future.get();
    }

    ::nuvex::orvo::testing::TempDir dir_;
    // Declared after dir_, so it is destroyed first and the directory object outlives the runtime
    // that reads from it.
    TestRuntime runtime_;
};

// A type is registered when the entry is a regular file whose extension is exactly ".xml" in lower
// case. Of the four entries made here just a.xml qualifies, and its stem "a" becomes the type
// name.
TEST_F(RuntimeTest, LoadsOnlyXmlFilesOfTheFolder) {
    writeDefinition("workflows/a.xml", "<document_data/>");
    writeDefinition("workflows/b.XML", "<document_data/>");
    writeDefinition("workflows/c.txt", "<document_data/>");
    // A directory with a matching name must be passed over, not opened as a definition.
    std::filesystem::create_directories(dir_ / "workflows/d.xml");
    TestRuntime::TypeSet types;
    runtime_.loadWorkflows(dir_ / "workflows", types);
    EXPECT_EQ(types, TestRuntime::TypeSet{"a"});
    EXPECT_TRUE(runtime_.findChart("a"));
    EXPECT_EQ(runtime_.findChart("a")->type, "a");

    ::nuvex::orvo::testing::LogCapture log;
    // A missing folder is logged and does not throw. The quote in its name checks escaping:
    // missing"dir has to appear as missing\"dir inside the quoted path.
    runtime_.loadWorkflows(dir_ / "missing\"dir", types);
    EXPECT_THAT(log.text(),
                HasSubstr("directory \"" + dir_.path().string() + "/missing\\\"dir\" does not exist"));
}

// Own items come first, then those of the included file, then those of the file which that one
// includes; a name already taken is dropped. Here that gives inline and p, then x from more.xml,
// then y from evenmore.xml, whose own x comes too late. A name attribute replaces the tag as the
// item's name.
TEST_F(RuntimeTest, SchemaIncludes) {
    write("items/person.xml", R"(<r><first type="string"/><last type="all" path="items/last.xml"/></r>)");
    write("items/last.xml", R"(<r><a type="string"/><b type="string"/></r>)");
    write("items/more.xml",
          R"(<r path="items/evenmore.xml"><inline type="integer"/><extra name="x" type="string"/></r>)");
    write("items/evenmore.xml", R"(<r><y type="string"/><x type="string"/></r>)");
    writeDefinition(
        "workflows/inc.xml",
        R"(<document_data path="items/more.xml"><inline type="string" kind="1"/><person name="p" type="all" path="items/person.xml" required="true"/></document_data>)");
    ASSERT_TRUE(runtime_.loadWorkflow(dir_ / "workflows/inc.xml"));
    // The inline item wins over the listed one of the same name.
    EXPECT_THAT(schemaItems("inc"), ElementsAre("inline", "p", "x", "y"));

    // Reads the expanded XML itself, because the registered schema is checked by names alone and
    // cannot show which of two equal names won.
    auto documents = readDefinition(dir_ / "workflows/inc.xml", dir_.path());
    auto items = documents.schema->root()->children();
    ASSERT_EQ(items.size(), 4u);
    // Only the definition's own inline item carries kind, so finding it proves that the integer
    // item from more.xml was dropped.
    EXPECT_EQ(items[0].getAttribute("kind"), "1");
    EXPECT_EQ(items[1].tagName(), "p");
    // The path attribute is used up by the expansion, while the others, such as required, stay on
    // the element.
    EXPECT_FALSE(items[1].hasAttribute("path"));
    EXPECT_EQ(items[1].getAttribute("required"), "true");
    auto person = items[1].children();
    ASSERT_EQ(person.size(), 2u);
    EXPECT_EQ(person[1].tagName(), "last");
    // The included person has an include of its own in last, so expansion has to go on inside
    // included items: a and b arrive through items/last.xml.
    EXPECT_EQ(person[1].children().size(), 2u);
}

// States follow the same precedence as items. s is the definition's own, t comes from more.xml and
// u from last.xml; the second t, holding a bad element, loses to the earlier one, which leaves
// three states.
TEST_F(RuntimeTest, StatesIncludes) {
    write("states/more.xml", R"(<r path="states/last.xml"><state id="t"><on_enter/></state></r>)");
    write("states/last.xml", R"(<r><state id="u"><on_enter/></state><state id="t"><bad/></state></r>)");
    writeDefinition("workflows/st.xml", "<document_data/>",
                    R"(<states initial="s" path="states/more.xml"><state id="s"><on_enter/>
                       <transition event="go" target="u"/></state></states>)");
    ASSERT_TRUE(runtime_.loadWorkflow(dir_ / "workflows/st.xml"));
    auto chart = runtime_.findChart("st");
    EXPECT_EQ(chart->states.size(), 3u);
    // The target is a weak reference, so the chart held above keeps the state alive for lock().
    // The transition names a state that arrives two includes away, hence targets are resolved
    // after merging.
    EXPECT_EQ(chart->states.at("s")->transitions[0]->target.lock(), chart->states.at("u"));
}

// A definition that fails must return false, log the reason and leave no chart behind. The cycle
// row goes from self.xml to other.xml and back, so expansion must notice a file it is already
// inside.
TEST_F(RuntimeTest, BadIncludesFailTheDefinition) {
    write("items/self.xml", R"(<r><x path="items/other.xml"/></r>)");
    write("items/other.xml", R"(<r><y path="items/self.xml"/></r>)");
    write("items/ok.xml", R"(<r><z/></r>)");
    // The item here has a type, so the row that includes it under the name "1a" is about the name.
    write("items/typed.xml", R"(<r><z type="string"/></r>)");
    write("states/loop.xml", R"(<r path="states/loop.xml"/>)");
    const std::pair<const char*, const char*> rows[] = {
        {"trailing", R"(<document_data path="items/ok.xml;"/>)"},
        {"empty", R"(<document_data path=""/>)"},
        {"missing", R"(<document_data><x path="items/nope.xml"/></document_data>)"},
        {"cycle", R"(<document_data><x path="items/self.xml"/></document_data>)"},
        {"unnamed", R"(<document_data><x name=""/></document_data>)"},
        // Names that cannot be element names, also of an included item.
        {"blank", R"(<document_data><x name="a b" type="string"/></document_data>)"},
        {"digit", R"(<document_data><x name="1a" type="all" path="items/typed.xml"/></document_data>)"},
        // A new document would fill memory.
        {"huge", R"(<document_data><x type="string" min_occurs="-1"/></document_data>)"},
    };
    // The row's label doubles as file stem and type name. A new log capture per row keeps one
    // row's message from satisfying the next row's check.
    for (const auto& [type, documentData] : rows) {
        SCOPED_TRACE(type);
        writeDefinition(std::string("workflows/") + type + ".xml", documentData);
        ::nuvex::orvo::testing::LogCapture log;
        EXPECT_FALSE(runtime_.loadWorkflow(dir_ / "workflows" / (std::string(type) + ".xml")));
        EXPECT_THAT(log.text(), HasSubstr("incorrect workflow schema: "));
        EXPECT_FALSE(runtime_.findChart(type));
    }
    writeDefinition(
        "workflows/states_cycle.xml", "<document_data/>",
        R"(<states initial="s" path="states/loop.xml"><state id="s"><on_enter/></state></states>)");
    EXPECT_FALSE(runtime_.loadWorkflow(dir_ / "workflows/states_cycle.xml"));
    // Both sections are mandatory: a definition without document_data fails, and so does one
    // without states.
    write("workflows/nodata.xml", std::string("<wf>") + kStates + "</wf>");
    EXPECT_FALSE(runtime_.loadWorkflow(dir_ / "workflows/nodata.xml"));
    write("workflows/nostates.xml", "<wf><document_data/></wf>");
    EXPECT_FALSE(runtime_.loadWorkflow(dir_ / "workflows/nostates.xml"));
}

// Loading is all or nothing. Both halves must be built before either is registered, or a running
// system could pair a chart with a schema from another definition.
TEST_F(RuntimeTest, ChartAndSchemaAreRegisteredTogether) {
    writeDefinition("workflows/pair.xml", R"(<document_data><old type="string"/></document_data>)");
    ASSERT_TRUE(runtime_.loadWorkflow(dir_ / "workflows/pair.xml"));
    // A new version whose states fail keeps the old chart with the old schema.
    writeDefinition("workflows/pair.xml", R"(<document_data><new type="string"/></document_data>)",
                    R"(<states initial="zz"/>)");
    // The initial state "zz" does not exist, so the chart fails although the new schema is valid.
    // The old schema must still answer with its item "old".
    EXPECT_FALSE(runtime_.loadWorkflow(dir_ / "workflows/pair.xml"));
    EXPECT_THAT(schemaItems("pair"), ElementsAre("old"));
    writeDefinition("workflows/fresh.xml", R"(<document_data><x type="string"/></document_data>)",
                    R"(<states initial="zz"/>)");
    EXPECT_FALSE(runtime_.loadWorkflow(dir_ / "workflows/fresh.xml"));
    EXPECT_EQ(runtime_.schemas().count("fresh"), 0u);
    // The opposite case: the states are valid and the schema is not, so no chart may appear.
    writeDefinition("workflows/badschema.xml", "<document_data><bad/></document_data>");
    EXPECT_FALSE(runtime_.loadWorkflow(dir_ / "workflows/badschema.xml"));
    EXPECT_FALSE(runtime_.findChart("badschema"));
    runtime_.start();
    EXPECT_THAT(
        [&] { runtime_.createWorkflow("fresh"); },
        ThrowsError(abstract_workflow::errorCategory(), abstract_workflow::Error::UnknownWorkflowType));
}

// Each workflow gets its own document, while the schema object is shared by pointer.
TEST_F(RuntimeTest, NewWorkflowsGetADocumentAndTheLiterals) {
    writeDefinition(
        "workflows/doc.xml",
        R"(<document_data><a type="all"><b type="string" default="v"/></a></document_data>)",
        R"(<states initial="s"><state id="s"><on_enter/><transition event="go" target="t"/></state>
                       <state id="t"><on_enter><history text="$D{a.b}"/></on_enter></state></states>)");
    ASSERT_TRUE(runtime_.loadWorkflow(dir_ / "workflows/doc.xml"));
    runtime_.start();
    auto first = runtime_.createWorkflow("doc");
    auto second = runtime_.createWorkflow("doc");
    std::shared_ptr<Document> a, b;
    first->withData([&](Data& data) { a = data.document; });
    second->withData([&](Data& data) { b = data.document; });
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->schema, b->schema);
    // Follows a value all the way: the default "v" fills a.b in the new document, "go" enters t,
    // the $D literal reads a.b for the history entry, and the entry comes back as the result.
    EXPECT_EQ(std::any_cast<std::string>(run(first, "go").result), "v");
}

TEST(CreateDocumentTest, TwoDocumentsShareOneSchema) {
    const std::string xml = R"(<schema><title type="string"/></schema>)";
    auto schemaXml = std::make_shared<xml::Document>(xml.data(), xml.size());
    std::shared_ptr<const document::IDocumentSchema> schema =
        std::make_shared<DocumentDataSchema>(*schemaXml);
    auto first = createDocument(schema, nullptr);
    auto second = createDocument(schema, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->schema, schema);
    EXPECT_EQ(second->schema, schema);
    EXPECT_FALSE(first->externalId);
    EXPECT_FALSE(first->epguOrderId);
}

// A literal is parsed either to plain text or to an action whose "path" argument holds what stands
// between the braces. An empty path is allowed, as in "?d{}". An unclosed brace or an unknown
// letter leaves the whole input as text.
TEST_F(RuntimeTest, DocumentLiterals) {
    // The literal's action with "path" bound, every other argument unbound.
    auto pathOf = [&](const std::string& literal, const char* name) -> std::string {
        auto parsed = runtime_.parser().parseArgumentValue(literal);
        if (parsed.index() == 0) return "text:" + std::any_cast<std::string>(std::get<0>(parsed));
        // This copy keeps the action alive while the lambda reads through the arguments pointer
        // taken from inside it.
        auto action = std::get<1>(parsed);
        const abstract_workflow::IAction<Traits>& reference = *action;
        std::string kind;
        const std::unordered_map<unsigned, TestRuntime::Binding>* arguments = nullptr;
        std::unordered_map<std::string, unsigned> indexes;
        auto take = [&](const auto* typed) {
            if (typed == nullptr) return false;
            kind = typed->kName;
            arguments = &typed->arguments;
            indexes = typed->argumentIndexes;
            return true;
        };
        // The chain stops at the first class that fits, which fills kind, arguments and indexes.
        // If none fits, arguments stays null and the lambda returns "?".
        take(dynamic_cast<const action::DocumentDataValue<Traits>*>(&reference)) ||
            take(dynamic_cast<const action::HasDocumentDataValue<Traits>*>(&reference)) ||
            take(dynamic_cast<const action::HasDocumentDataItem<Traits>*>(&reference)) ||
            take(dynamic_cast<const action::DocumentDataItem<Traits>*>(&reference));
        EXPECT_EQ(kind, name);
        if (arguments == nullptr) return "?";
        EXPECT_EQ(arguments->size(), 1u);
        return std::any_cast<std::string>(std::get<0>(arguments->at(indexes.at("path"))));
    };
    EXPECT_EQ(pathOf("$D{a.b}", "document_data_value"), "a.b");
    EXPECT_EQ(pathOf("?D{a}", "has_document_data_value"), "a");
    EXPECT_EQ(pathOf("?d{}", "has_document_data_item"), "");
    EXPECT_EQ(pathOf("$d{x.y}", "document_data_item"), "x.y");
    EXPECT_EQ(pathOf("$D{a.b", ""), "text:$D{a.b");
    EXPECT_EQ(pathOf("$X{a}", ""), "text:$X{a}");
    TestRuntime::Binding binding;
    EXPECT_FALSE(TestRuntime::parseDocumentDataLiteral("$D{", binding));
    // Each literal makes an action of its own.
    EXPECT_NE(std::get<1>(runtime_.parser().parseArgumentValue("$D{a}")),
              std::get<1>(runtime_.parser().parseArgumentValue("$D{a}")));
}

// The exception reaches the caller, the history is emptied and the log names the workflow's id,
// its type and the state it was leaving.
TEST_F(RuntimeTest, FailedTransitionsAreLoggedAndClearTheHistory) {
    writeDefinition("workflows/f.xml", "<document_data/>");
    ASSERT_TRUE(runtime_.loadWorkflow(dir_ / "workflows/f.xml"));
    runtime_.start();
    auto workflow = runtime_.createWorkflow("f");
    // Without a seeded entry, an empty history afterwards would prove nothing.
    workflow->withData([](Data& data) { data.history = {"old"}; });
    ::nuvex::orvo::testing::LogCapture log;
    EXPECT_THROW(run(workflow, "bad"), std::runtime_error);
    workflow->withData([](Data& data) { EXPECT_TRUE(data.history.empty()); });
    const auto text = log.text();
    EXPECT_THAT(text, HasSubstr("workflow transition failed. id: " + boost::uuids::to_string(workflow->id()) +
                                " type: f stateId: s error: "));
    EXPECT_THAT(text, HasSubstr("deliberate failure"));
}

TEST_F(RuntimeTest, ChildrenTellTheirParent) {
    writeDefinition("workflows/child.xml", "<document_data/>");
    writeDefinition("workflows/parent.xml", "<document_data/>",
                    R"(<states initial="wait"><state id="wait"><on_enter/>
        <transition event="child_workflow_change_state" target="heard"/></state>
        <state id="heard"><on_enter><history text="heard"/></on_enter></state></states>)");
    ASSERT_TRUE(runtime_.loadWorkflow(dir_ / "workflows/child.xml"));
    ASSERT_TRUE(runtime_.loadWorkflow(dir_ / "workflows/parent.xml"));
    runtime_.start();
    auto parent = runtime_.createWorkflow("parent");
    auto child = runtime_.createWorkflow("child");
    child->withData([&](Data& data) { data.parent = parent; });
    run(child, "go");
    // The parent handles the child's event separately from the child's own future, so its state is
    // polled, 500 times 2 ms or about one second at most.
    for (int i = 0; i < 500 && parent->currentState()->id != "heard"; ++i) std::this_thread::sleep_for(2ms);
    EXPECT_EQ(parent->currentState()->id, "heard");

    // A stopped parent cannot hear; the child's own transition still completes.
    auto other = runtime_.createWorkflow("child");
    other->withData([&](Data& data) { data.parent = parent; });
    parent->stop();
    ::nuvex::orvo::testing::LogCapture log;
    // Telling the parent is a side effect: its failure is logged, and the child still reaches t
    // and stays alive.
    EXPECT_EQ(run(other, "go").status, abstract_workflow::EventProcessingStatus::Transitioned);
    EXPECT_EQ(other->currentState()->id, "t");
    EXPECT_TRUE(other->alive());
    EXPECT_THAT(log.text(), HasSubstr("could not tell parent workflow"));
}

}  // namespace
}  // namespace nuvex::orvo::workflow::test
