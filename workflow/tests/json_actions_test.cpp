// The JSON actions through definitions (one template, rows of expression and
// outcome), the writer's refusals, hostile texts, and jq as the reference
// for what "json" writes and what a path reads.
#include "workflow/json_actions.h"

#include "action_rows.h"

#include "testing/peer.h"
#include "testing/tree_paths.h"

#include <boost/numeric/conversion/converter_policies.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>

namespace nuvex::orvo::workflow::test::json_actions_test {
namespace {

using action::JsonValueData;

std::string parse(const std::string& json) {
    return "<parse_json><str>" + cdata(json) + "</str></parse_json>";
}
// The document as the variable j, then `body`.
std::string withJson(const std::string& json, const std::string& body) {
    return "<sequence><var name='j'><value>" + parse(json) + "</value></var>" + body + "</sequence>";
}

const std::string kDocument =
    R"({"a":{"b":1},"arr":[1,"s",null,[2]],"n":1,"e":{},"z":null,"big":18446744073709551615,)"
    R"("f":1.5,"":"empty","x.y":1,"two":[1,2],"t":true})";

std::string get(const std::string& path, const std::string& extra = "") {
    return withJson(kDocument, "<get_json_value json='${j}'" + extra + "><path>" + cdata(path) +
                                   "</path></get_json_value>");
}
std::string query(const std::string& action, const std::string& path, const std::string& json = kDocument) {
    return withJson(json, "<" + action + " json='${j}'><path>" + cdata(path) + "</path></" + action + ">");
}

TEST(JsonActionsTest, ParseAndBuild) {
    RowRunner runner;
    const std::string day = "<to_date date='2023-05-07' format='%Y-%m-%d'/>";
    const std::string moment =
        "<to_date_time str_date_time='2023-05-07 10:00:00' format='%Y-%m-%d %H:%M:%S%F'/>";
    const std::string fraction =
        "<to_date_time str_date_time='2023-05-07 10:00:00.25' format='%Y-%m-%d %H:%M:%S%F'/>";
    runner.expectRows({
        {"<parse_json str=''/>", "json:null"},
        {parse("{} x"), "json:null"},
        {parse("[1,]"), "json:null"},
        {parse("[NaN]"), "json:null"},
        {parse("{\"a\":1,} "), "json:null"},
        {parse("// c\n[1]"), "json:null"},
        {parse("  [1, \"\\u0000x\"]  "), "json:[1,\"\\u0000x\"]"},
        {"<is_json_null><json>" + parse("") + "</json></is_json_null>", "true"},
        {"<is_json_null><json>" + parse("{}") + "</json></is_json_null>", "false"},
        {"<is_json_null json=''/>", "!workflow:21 json"},

        {"<json a='x' n='i{5}' b='b{true}'/>", R"({"a":"x","b":true,"n":5})"},
        {"<json><a><noop/></a></json>", "{}"},
        {"<json a='@{json_undefined}' b='1'/>", R"({"b":"1"})"},
        {"<json a='1'><a>2</a></json>", R"({"a":"2"})"},
        {"<json><o><json_object x='i{1}'><y><json_object/></y></json_object></o></json>",
         R"({"o":{"x":1,"y":{}}})"},
        {"<json><l><json_array><json_undefined/><to_string value='x'/></json_array></l></json>",
         R"({"l":["x"]})"},
        {"<json><l><json_array><collection><to_string value='a'/><to_string value='b'/></collection>"
         "</json_array></l></json>",
         R"({"l":["a","b"]})"},
        {"<json><l><json_array><noop/></json_array></l></json>", "!workflow:22"},
        {"<json><a>" + parse("{}") + "</a></json>", "!workflow:22"},
        {"<json><a><from_base64 base64='YWIAYw=='/></a></json>", R"({"a":"ab\u0000c"})"},
        {"<json><a><from_base64 base64='/w=='/></a></json>", "!workflow:22"},
        {"<json><a>" + day + "</a></json>", R"({"a":"20230507"})"},
        {"<json><a><to_date date='x' format='%Y'/></a></json>", R"({"a":"not-a-date-time"})"},
        {"<json><a>" + moment + "</a></json>", R"({"a":"20230507T100000"})"},
        {"<json><a>" + fraction + "</a></json>", R"({"a":"20230507T100000.250000"})"},
        {"<json><a><generate_random_uuid/></a></json>", "!workflow:22"},
        {"<test_show><value><json_array><to_string value='a'/></json_array></value></test_show>",
         "<std::shared_ptr<std::vector<nuvex::orvo::workflow::action::JsonValueData, "
         "std::allocator<nuvex::orvo::workflow::action::JsonValueData> > >>"},
    });
}

TEST(JsonActionsTest, Queries) {
    RowRunner runner;
    runner.expectRows({
        {get("a.b"), "i64:1"},
        {get("a"), R"(json:{"b":1})"},
        {get("a.c"), "!workflow:18 [a.c]"},
        {get("a.c", " or='t'"), "t"},
        {get("arr"), "[i64:1,s,<empty>,<empty>]"},
        {get("z"), "<empty>"},
        {get("big"), "u64:18446744073709551615"},
        {get("f"), "d:1.500000"},
        {get("t"), "true"},
        {get("n."), "i64:1"},
        {get(""), "empty"},
        {get("x.y"), "!workflow:18 [x.y]"},
        {get("arr.x"), "!workflow:18 [arr.x]"},
        {query("get_json_value", "", R"({"a":1})"), "!workflow:18 []"},
        {query("get_json_value", "", R"("s")"), "!workflow:18 []"},
        {"<get_json_value json='' path='a'/>", "!workflow:21 json"},
        {"<get_json_value json='text' path='a'/>", "!aw:1"},
        {query("enum_json_array", "arr"), "enum(i64:1,s,<undefined>,<undefined>)"},
        {query("enum_json_array", "two"), "enum(i64:1,i64:2)"},
        {query("enum_json_array", "n"), "!workflow:18 [n]"},
        {query("enum_json_array", "none"), "!workflow:18 [none]"},
        {"<enum_json_array json='' path='a'/>", "!workflow:21 json"},
        {query("has_json_item", "n"), "true"},
        {query("has_json_value", "n"), "true"},
        {query("has_json_item", "e"), "true"},
        {query("has_json_value", "e"), "false"},
        {query("has_json_item", "z"), "true"},
        {query("has_json_value", "z"), "true"},
        {query("has_json_value", "arr"), "true"},
        {query("has_json_item", "n."), "false"},
        {query("has_json_item", "a.b"), "true"},
        {query("has_json_item", "a.b.c"), "false"},
        {query("has_json_item", "a", "[1]"), "false"},
        {query("has_json_value", "", "[1]"), "false"},
        {query("has_json_value", "a", R"("a")"), "false"},
        {"<has_json_item json='' path='a'/>", "!workflow:21 json"},
        {"<has_json_value json='' path='a'/>", "!workflow:21 json"},
    });
}

TEST(JsonActionsTest, WriterRefusesWhatJsonCannotHold) {
    for (const double number : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        action::JsonObjectNode object;
        object["x"].number = number;
        EXPECT_THROW(action::detail::writeJson(object), Exception);
    }
    // Texts and names that are not UTF-8, among them ones that stop inside a
    // multi-byte sequence (the writer's own check read past their end).
    for (const char* bad : {"\xff", "a\xe0", "ab\xf0\x9f", "\xc0\x80", "\xed\xa0\x80"}) {
        action::JsonObjectNode badName;
        badName[bad].integer = 1;
        EXPECT_THROW(action::detail::writeJson(badName), Exception) << bad;
        action::JsonObjectNode badText;
        badText["x"].text = std::string(bad);
        EXPECT_THROW(action::detail::writeJson(badText), Exception) << bad;
    }
    action::JsonObjectNode cyrillic;
    cyrillic["имя"].text = "значение";
    EXPECT_EQ(action::detail::writeJson(cyrillic), "{\"имя\":\"значение\"}");
    EXPECT_THROW(action::toJsonValueData(std::numeric_limits<std::uint64_t>::max()),
                 boost::numeric::positive_overflow);
    EXPECT_EQ(*action::toJsonValueData(std::uint64_t{9223372036854775807u}).integer,
              std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(*action::toJsonValueData(static_cast<signed char>(-3)).integer, -3);
    EXPECT_THROW(action::toJsonValueData(std::any()), Exception);
    // A list is flattened by one level only.
    action::JsonArrayNode array;
    EXPECT_THROW(action::detail::appendJsonElement(array, std::vector<std::any>{std::vector<std::any>{1}}),
                 Exception);
}

// Deep nesting and broken texts never crash: the parse gives a null root,
// and what the builders could nest beyond the bound fails instead of
// exhausting the stack.
TEST(JsonActionsTest, HostileTexts) {
    const std::size_t deep = 100000;
    for (const auto& text : {std::string(deep, '[') + std::string(deep, ']'),
                             std::string(deep, '[') + std::string(deep, ']') + "x", std::string("[1]\0 ", 5),
                             std::string("\"a\0b\"", 5)})
        EXPECT_TRUE(action::detail::parseJson(text)->IsNull()) << text.size();

    // Invalid texts kept in the repository, in the form of a parser test
    // suite: every one gives a null root.
    const auto folder = ::nuvex::orvo::testing::sourcePath("workflow/tests/data/json_invalid");
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(action::detail::parseJson(text)->IsNull()) << entry.path();
        ++files;
    }
    EXPECT_GT(files, 20);

    action::JsonValueData node;
    node.object = std::make_shared<action::JsonObjectNode>();
    for (int i = 0; i < 5000; ++i) {
        JsonValueData outer;
        outer.object = std::make_shared<action::JsonObjectNode>();
        (*outer.object)["a"] = node;
        node = outer;
    }
    EXPECT_THROW(action::detail::writeJson(*node.object), Exception);
}

// At the bound, a deep document is read and copied inside a workflow's
// coroutine without running out of stack.
TEST(JsonActionsTest, DeepDocumentsAtTheBoundWorkInWorkflows) {
    std::string text;
    for (int i = 0; i < 999; ++i) text += "{\"a\":";
    text += "1";
    text += std::string(999, '}');
    RowRunner runner;
    const auto outcomes = runner.evaluate({
        withJson(text, "<has_json_item json='${j}' path='a'/>"),
        withJson(text, "<is_json_null><json><get_json_value json='${j}' path='a'/></json></is_json_null>"),
        "<json><a><json_object><b><json_object><c><json_object/></c></json_object></b></json_object></a></"
        "json>",
    });
    EXPECT_EQ(outcomes[0], "true");
    EXPECT_EQ(outcomes[1], "false");
    EXPECT_EQ(outcomes[2], R"({"a":{"b":{"c":{}}}})");
}

// jq sorts members the way "json" writes them, and reads the same values by
// the same paths.
TEST(JsonActionsTest, AgreesWithJq) {
    RowRunner runner;
    const std::string document = R"({"b":{"c":"x","a":[1,2.5,"t",true]},"a":"é\"\\\n","k":-7})";
    const auto outcomes = runner.evaluate({
        "<json z='1' a='é\"' m='i{-3}'><o><json_object y='b{false}' b='\\'/></o>"
        "<l><json_array><to_string value='1'/><json_object/></json_array></l></json>",
        withJson(document, "<get_json_value json='${j}' path='b.c'/>"),
        withJson(document, "<get_json_value json='${j}' path='a'/>"),
        withJson(document, "<get_json_value json='${j}' path='k'/>"),
    });
    const auto sorted = ::nuvex::orvo::testing::runPeer({"jq", "-S", "-c", "."}, peerInput(outcomes[0]));
    ASSERT_EQ(sorted.exitCode, 0) << sorted.err;
    EXPECT_EQ(outcomes[0] + "\n", sorted.out);
    for (const auto& [filter, outcome] : std::vector<std::pair<std::string, std::string>>{
             {".b.c", outcomes[1]}, {".a", outcomes[2]}, {"\"i64:\" + (.k | tostring)", outcomes[3]}}) {
        const auto read = ::nuvex::orvo::testing::runPeer({"jq", "-j", filter}, peerInput(document));
        ASSERT_EQ(read.exitCode, 0) << read.err;
        EXPECT_EQ(outcome, read.out) << filter;
    }
}

}  // namespace
}  // namespace nuvex::orvo::workflow::test::json_actions_test
