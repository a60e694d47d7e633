// The collection, pair, text, pattern and format actions, each row a handler
// of a one-state definition, run through the parser the run-time uses.
#include "abstract_workflow/text_actions.h"

#include "test_runtime.h"

#include "testing/error_matchers.h"

#include <boost/uuid/uuid_io.hpp>
#include <gtest/gtest.h>

#include <cstdio>
#include <string_view>

namespace nuvex::orvo::abstract_workflow::test::text_actions_test {
namespace {

using ::nuvex::orvo::testing::ThrowsError;

// typed(kind, text): a value of a type no literal gives.
class Typed : public Functor<Traits, Typed, Args_<std::string, std::string>, std::any> {
public:
    static constexpr const char* kName = "typed";
    Typed() : Functor({"kind", "text"}) {}
    std::any operator()(Context&, const std::string& kind, const std::string& text) const {
        if (kind == "uuid") return convertAny<boost::uuids::uuid>(std::any(text));
        // The any holds precisely the type the conversion returns. That matters because any_cast
        // matches exact types, so a double and a float take different paths.
        if (kind == "double") return std::stod(text);
        if (kind == "float") return std::stof(text);
        if (kind == "u64") return std::stoull(text);
        if (kind == "int") return std::stoi(text);
        // The view points at a static constant. A view of the text argument could dangle once the
        // call is over.
        if (kind == "view") return std::string_view(kText);
        if (kind == "bytes") return std::vector<char>(text.begin(), text.end());
        // An unknown kind gives an empty any, which is how rows write a missing value: a bare
        // typed element.
        return {};
    }
    static constexpr const char* kText = "view";
};

// The base constructor has already registered the shared test actions, so rows can mix typed with
// steps and define.
class TextRuntime : public TestRuntime {
public:
    TextRuntime() { registerFunctor<Typed>("typed"); }
};

// Declared ahead because render and renderAll call each other for nested collections.
std::string render(const std::any& value);

// Puts commas only between items, so empty texts stay visible: the items a, empty text and b come
// out as [a,,b], and three empty texts as [,,].
std::string renderAll(const std::vector<std::any>& items) {
    std::string text = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) text += ',';
        text += render(items[i]);
    }
    return text + "]";
}

// Collections, pairs, uuids and enumerators written out; the rest as
// to_string writes it.
std::string render(const std::any& value) {
    // Tested first, so that a missing value shows as a word while an empty string shows as
    // nothing. Rows rely on the difference: to_string without a value expects the empty text,
    // make_pair expects two missing values.
    if (!value.has_value()) return "<empty>";
    // The pointer form of any_cast gives null on a mismatch instead of throwing, which lets the
    // types be tried one after another.
    if (const auto* items = std::any_cast<std::vector<std::any>>(&value)) return renderAll(*items);
    if (const auto* pair = std::any_cast<std::pair<std::any, std::any>>(&value))
        return "(" + render(pair->first) + "," + render(pair->second) + ")";
    if (const auto* id = std::any_cast<boost::uuids::uuid>(&value)) return boost::uuids::to_string(*id);
    // A vector of uuids is a different type from a vector of any, so its elements are wrapped
    // first and then rendered by the same routine.
    if (const auto* ids = std::any_cast<std::vector<boost::uuids::uuid>>(&value)) {
        std::vector<std::any> items(ids->begin(), ids->end());
        return renderAll(items);
    }
    if (const auto* next = std::any_cast<std::function<std::any()>>(&value)) {
        // Calling an enumerator moves it forward, and the value here is const, so a copy is run
        // and the caller's enumerator keeps its place.
        auto copy = *next;
        std::vector<std::any> items;
        // The limit keeps the test from hanging on an enumerator that does not end.
        for (int i = 0; i < 10; ++i) {
            auto item = copy();
            // An empty any marks the end, so an enumerator cannot show an empty element apart from
            // its end.
            if (!item.has_value()) break;
            items.push_back(std::move(item));
        }
        // Calls once more after the end to show that it stays ended. For the items 1 and 2 the
        // loop stops at the third call, the fourth is made here, and the text is enum[1,2]<empty>.
        return "enum" + renderAll(items) + render(copy());
    }
    return anyToString(value);
}

// Runs one action the way a definition would: through the parser, as the on_enter handler of the
// initial state. Tests that need a special context or arguments build the action or the chart
// themselves.
class TextActionsTest : public ::testing::Test {
protected:
    std::any run(const std::string& fragment) {
        // The fragment is pasted in unescaped, so each row has to be well-formed XML by itself.
        auto xml = R"(<wf><states initial="a"><state id="a"><on_enter>)" + fragment +
                   "</on_enter></state></states></wf>";
        // Held by the fixture and not by a local, so the document is still alive when the caller
        // inspects the result. The next run replaces it.
        document_ = std::make_shared<xml::Document>(xml.data(), xml.size());
        auto chart = runtime_.parser().parse(document_->root()->childrenByTagName("states").at(0));
        // A fresh context for each run keeps variables defined by one row out of the next.
        context_ = Context();
        // Exceptions pass through to the caller; the Errors test depends on that.
        return chart->initial->on_enter->execute(context_);
    }

    // Declared first and therefore destroyed last, after the context and the document.
    TextRuntime runtime_;
    std::shared_ptr<xml::Document> document_;
    Context context_;
};

// A fragment of XML and the text render must give for its result.
struct Row {
    const char* fragment;
    const char* expected;
};

// Macros and not constants, because the rows join them to neighbouring string literals at compile
// time.
#define UUID_A "0b2c3d4e-5f60-4172-8394-a5b6c7d8e9f0"
#define UUID_B "ffffffff-0000-1111-2222-333344445555"

// A plain attribute is a text, i{2} an integer and b{true} a bool; an argument may also be a
// nested element holding an action. Rows come in pairs around a limit: substring of abcdef at 4
// with length 10 is cut to ef, and at 6 it is empty. Lengths count UTF-16 units, so the letter a
// plus one four-byte character is 3. Delimiters are patterns, so a bare dot matches every
// character of a.b and leaves only empty pieces, while an escaped dot gives a and b. A leading
// empty piece is kept, a trailing one dropped.
const Row kValues[] = {
    // Collections.
    {"<simple_collection><typed kind='int' text='1'/><typed/><concat first='a'/></simple_collection>",
     "[1,a]"},
    {"<simple_collection><simple_collection><typed kind='int' text='1'/>"
     "<typed kind='int' text='2'/></simple_collection></simple_collection>",
     "[[1,2]]"},
    {"<simple_collection/>", "[]"},
    {"<string_collection><concat first='a'/><typed kind='int' text='5'/><simple_collection><concat "
     "first='b'/>"
     "<simple_collection><concat first='c'/><typed kind='int' text='7'/></simple_collection>"
     "</simple_collection></string_collection>",
     "[a,b,c]"},
    {"<string_collection/>", "[]"},
    {"<string_collection><typed kind='view'/><typed kind='uuid' text='" UUID_A "'/></string_collection>",
     "[]"},
    {"<uuid_collection><concat first='" UUID_A "'/></uuid_collection>", "[]"},
    {"<uuid_collection><typed kind='uuid' text='" UUID_A "'/><append_to_uuid_collection element='" UUID_B
     "'><collection><uuid_collection><typed kind='uuid' text='" UUID_A "'/></uuid_collection></collection>"
     "</append_to_uuid_collection></uuid_collection>",
     "[" UUID_A "," UUID_A "," UUID_B "]"},
    {"<collection_size/>", "0"},
    {"<collection_size collection=''/>", "0"},
    {"<collection_size><collection><simple_collection><simple_collection><typed kind='int' text='1'/>"
     "<typed kind='int' text='2'/></simple_collection><typed kind='int' text='3'/></simple_collection>"
     "</collection></collection_size>",
     "2"},
    {"<enum_collection><collection><simple_collection><typed kind='int' text='1'/><typed kind='int' "
     "text='2'/></simple_collection></collection></enum_collection>",
     "enum[1,2]<empty>"},
    {"<enum_collection/>", "enum[]<empty>"},
    {"<append_to_collection element='a'><collection><simple_collection><typed kind='int' text='1'/>"
     "</simple_collection></collection></append_to_collection>",
     "[1,a]"},
    {"<append_to_collection><collection><simple_collection><typed kind='int' text='1'/>"
     "</simple_collection></collection></append_to_collection>",
     "[1,<empty>]"},
    {"<steps><define name='v'><value><simple_collection><typed kind='int' text='1'/></simple_collection>"
     "</value></define><append_to_collection collection='${v}' element='a'/><get_var name='v'/></steps>",
     "[1]"},
    {"<append_to_uuid_collection element=''/>", "[00000000-0000-0000-0000-000000000000]"},
    {"<append_to_uuid_collection><element><typed kind='uuid' text='" UUID_B "'/></element>"
     "</append_to_uuid_collection>",
     "[" UUID_B "]"},
    {"<get_collection_value index='i{1}'><collection><simple_collection><typed kind='int' text='10'/>"
     "<typed kind='int' text='20'/></simple_collection></collection></get_collection_value>",
     "20"},
    {"<get_collection_value index='1'><collection><simple_collection><typed kind='int' text='10'/>"
     "<typed kind='int' text='20'/></simple_collection></collection></get_collection_value>",
     "20"},
    {"<get_collection_value index='i{2}' default='none'><collection><simple_collection><typed kind='int' "
     "text='10'/><typed kind='int' text='20'/></simple_collection></collection></get_collection_value>",
     "none"},
    {"<get_collection_value index='i{-1}' default='none'/>", "none"},
    // Pairs.
    {"<make_pair/>", "(<empty>,<empty>)"},
    {"<first_pair_value><pair><make_pair/></pair></first_pair_value>", "<empty>"},
    {"<first_pair_value><pair><make_pair first='a' second='i{2}'/></pair></first_pair_value>", "a"},
    {"<second_pair_value><pair><make_pair first='a' second='i{2}'/></pair></second_pair_value>", "2"},
    {"<first_pair_value/>", "<empty>"},
    {"<second_pair_value pair=''/>", "<empty>"},
    {"<second_pair_value><pair><make_pair first='i{1}'><second><make_pair first='i{2}' second='i{3}'/>"
     "</second></make_pair></pair></second_pair_value>",
     "(2,3)"},
    {"<first_pair_value><pair><second_pair_value><pair><make_pair first='i{1}'><second><make_pair "
     "first='i{2}' "
     "second='i{3}'/></second></make_pair></pair></second_pair_value></pair></first_pair_value>",
     "2"},
    // Texts.
    {"<to_string/>", ""},
    {"<to_string value='b{false}'/>", "false"},
    {"<to_string value='i{-5}'/>", "-5"},
    {"<to_string><value><typed kind='double' text='0.1'/></value></to_string>", "0.10000000000000001"},
    {"<to_buffer value='abc'/>", "abc"},
    {"<to_buffer><value><typed kind='bytes' text='raw'/></value></to_buffer>", "raw"},
    {"<to_buffer value='i{42}'/>", "42"},
    {"<str_length value='Привет'/>", "6"},
    {"<str_length value='a\xF0\x9F\x98\x80'/>", "3"},
    {"<str_length/>", "0"},
    {"<substring str='abcdef' pos='i{2}' length='i{3}'/>", "cde"},
    {"<substring str='abcdef' pos='i{4}' length='i{10}'/>", "ef"},
    {"<substring str='abcdef' pos='i{6}' length='i{1}'/>", ""},
    {"<substring str='abcdef' pos='i{2}'/>", ""},
    {"<substring str='abcdef' pos='2' length='3'/>", "cde"},
    {"<substring str='abcdef' pos='+2' length='3'/>", "cde"},
    {"<concat/>", ""},
    {"<concat first='ab' second='cd'/>", "abcd"},
    {"<ends_with value='report.xml' ending='.xml'/>", "true"},
    {"<ends_with value='xml' ending='.xml'/>", "false"},
    {"<ends_with/>", "true"},
    {"<contains value='abc'/>", "true"},
    {"<contains test='a'/>", "false"},
    {"<contains value='Abc' test='a'/>", "false"},
    {"<contains value='xabcx' test='bc'/>", "true"},
    {"<is_string value=''/>", "true"},
    {"<is_string value='i{1}'/>", "false"},
    {"<is_string/>", "false"},
    {"<is_string><value><typed kind='view'/></value></is_string>", "false"},
    {"<to_lower value='ABC Привет ЁЖ'/>", "abc привет ёж"},
    {"<to_lower value='ÀB'/>", "Àb"},
    {"<to_lower><value><typed kind='view'/></value></to_lower>", "view"},
    {"<to_lower value='ΣΑΣ Ǆ'/>", "σασ ǆ"},
    {"<to_lower value='\xF0\x90\x90\x80'/>", "\xF0\x90\x90\x80"},
    // Splitting and patterns.
    {"<split_string str='a,b,c' delimeter=','/>", "[a,b,c]"},
    {"<split_string str='a,,b' delimeter=','/>", "[a,,b]"},
    {"<split_string str=',a' delimeter=','/>", "[,a]"},
    {"<split_string str='a,' delimeter=','/>", "[a]"},
    {"<split_string str=',' delimeter=','/>", "[]"},
    {"<split_string str='abc' delimeter=','/>", "[abc]"},
    {"<split_string delimeter=','/>", "[]"},
    {"<split_string str='a.b' delimeter='.'/>", "[,,]"},
    {"<split_string str='a.b' delimeter='\\.'/>", "[a,b]"},
    {"<split_string str='a1b22c' delimeter='\\d+'/>", "[a,b,c]"},
    {"<split_string str='один два' delimeter='\\s'/>", "[один,два]"},
    {"<regex_match value='abc' pattern='a.c'/>", "true"},
    {"<regex_match value='xabcx' pattern='abc'/>", "false"},
    {"<regex_match value='ABC' pattern='abc'/>", "false"},
    {"<regex_match/>", "true"},
    {"<regex_match value='Ж' pattern='.'/>", "true"},
    {"<regex_match value='\xF0\x9F\x98\x80' pattern='..'/>", "true"},
    {"<get_capture value='id=42' pattern='id=(\\d+)'/>", "id=42"},
    {"<get_capture value='id=42' pattern='id=(\\d+)' index='i{0}'/>", "id=42"},
    {"<get_capture value='id=42' pattern='id=(\\d+)' index='i{1}'/>", "42"},
    {"<get_capture value='id=42' pattern='id=(\\d+)' index='1'/>", "42"},
    {"<get_capture value='id=42' pattern='id=(\\d+)' index='i{2}'/>", ""},
    {"<get_capture value='id=42' pattern='id=(\\d+)' index='i{-1}'/>", ""},
    {"<get_capture value='id=42' pattern='\\d+'/>", ""},
    {"<get_capture value='ID=42' pattern='id=(\\d+)' index='i{1}'/>", ""},
    {"<get_capture value='ID=42' pattern='id=(\\d+)' index='i{1}' ignore_case='b{true}'/>", "42"},
    {"<get_capture value='ID=42' pattern='id=(\\d+)' index='i{1}' ignore_case='true'/>", "42"},
    {"<get_capture value='ID=42' pattern='id=(\\d+)' index='i{1}' ignore_case='i{1}'/>", "42"},
    {"<get_capture value='ID=42' pattern='id=(\\d+)' index='i{1}' ignore_case='True'/>", ""},
    {"<get_capture value='ID=42' pattern='id=(\\d+)' index='i{1}' ignore_case='1.5'/>", ""},
    {"<get_capture value='ab' pattern='a(x)?b' index='i{1}'/>", ""},
    {"<get_capture value='имя=Ёж' pattern='имя=(.+)' index='i{1}'/>", "Ёж"},
    // Formats.
    {"<boost_format pattern='%1%-%2%'><args><string_collection><concat first='a'/><concat first='b'/>"
     "</string_collection></args></boost_format>",
     "a-b"},
    {"<boost_format pattern='%2% %1%'><args><string_collection><concat first='a'/><concat first='b'/>"
     "</string_collection></args></boost_format>",
     "b a"},
    {"<boost_format pattern='%1%'><args><simple_collection><typed kind='double' text='3.14159265'/>"
     "</simple_collection></args></boost_format>",
     "3.14159"},
    {"<boost_format pattern='%1%|%2%|%3%'><args><simple_collection><typed kind='u64' text='7'/>"
     "<typed kind='float' text='0.5'/><typed kind='int' "
     "text='-3'/></simple_collection></args></boost_format>",
     "7|0.5|-3"},
    {"<boost_format pattern='%05d'><args><simple_collection><typed kind='int' text='42'/>"
     "</simple_collection></args></boost_format>",
     "00042"},
    {"<boost_format pattern='%.2f'><args><simple_collection><typed kind='double' text='3.14159265'/>"
     "</simple_collection></args></boost_format>",
     "3.14"},
    {"<boost_format pattern='%1%'><args><simple_collection><concat first='Ж'/>"
     "</simple_collection></args></boost_format>",
     "Ж"},
    {"<boost_format pattern='100%% done'/>", "100% done"},
    {"<boost_format pattern='plain' args=''/>", "plain"},
    {"<boost_format/>", ""},
};

// Goes through the whole table in one test; the trace adds the fragment to each failure, which is
// the only way to tell the rows apart.
TEST_F(TextActionsTest, Values) {
    for (const auto& row : kValues) {
        SCOPED_TRACE(row.fragment);
        try {
            // The expected value is a C string, but the left side is a std::string, so the
            // contents are compared and not the pointers.
            EXPECT_EQ(render(run(row.fragment)), row.expected);
        } catch (const std::exception& e) {
            // Catching here turns a throwing row into a failure of that row alone, and the loop
            // goes on to the next.
            ADD_FAILURE() << "threw: " << e.what();
        }
    }
}

TEST_F(TextActionsTest, BooleansAreFedAsDigits) {
    // No generic action yields a bare bool argument here, so the collection
    // is built in the test.
    auto action = std::make_shared<action::BoostFormat<Traits>>();
    // Three directives with a single space before the third, so the digits of the two booleans
    // stand together: true gives 1, false gives 0, and the text starts with 10.
    action->setArgument("pattern", bindLiteral<Traits>(std::any(std::string("%1%%2% %3%"))));
    // Half of the largest unsigned 64-bit number, rounded down, is 9223372036854775807, the
    // largest signed one. It must still be formatted, while the full number is expected to
    // overflow in the error table below.
    action->setArgument("args", bindLiteral<Traits>(std::any(std::vector<std::any>{
                                    true, false, std::uint64_t{18446744073709551615ull} / 2})));
    Context context;
    // Executed directly on a bare context, without parser or run-time, which is enough for an
    // action whose arguments are all literals.
    EXPECT_EQ(std::any_cast<std::string>(action->execute(context)), "10 9223372036854775807");
}

// One row of the failure table. The code also selects the kind of exception: a nonzero code
// expects the engine's own Exception, while 0 stands for the other standard exceptions, known by
// their message.
struct ErrorRow {
    const char* fragment;
    int code;              // abstract_workflow code, or 0 for another exception
    const char* contains;  // in the detail text (code) or in what() (0)
};

// Many rows sit one step outside a limit that the value table tests from inside. Position 6 in
// abcdef is allowed there, and 7 fails here. The form of a number matters too: position -1 as text
// fails as an invalid string position, as an integer it fails as an overflow. The integers
// 4294967296 for substring and 2147483648 for get_capture are 2 to the power 32 and 31. An empty
// last field sets no demand on the text. In the messages of boost_format the argument index counts
// from 0, so the third item is args[ 2 ].
const ErrorRow kErrors[] = {
    {"<collection_size collection='x'/>", 1, ""},
    {"<collection_size><collection><make_pair/></collection></collection_size>", 1, "value.type="},
    {"<collection_size><collection><uuid_collection/></collection></collection_size>", 1, "value.type="},
    {"<append_to_uuid_collection element='not a uuid'/>", 0, "invalid uuid string"},
    {"<append_to_uuid_collection element='i{1}'/>", 1, "value.type="},
    {"<get_collection_value index='i{-1}'/>", 0, "invalid vector subscript"},
    {"<get_collection_value index='i{0}'/>", 0, "invalid vector subscript"},
    {"<get_collection_value index='x'/>", 0, "bad lexical cast"},
    {"<first_pair_value pair='x'/>", 1, ""},
    {"<first_pair_value><pair><simple_collection/></pair></first_pair_value>", 1, "value.type="},
    {"<to_string><value><typed kind='uuid' text='" UUID_A "'/></value></to_string>", 1, "value.type="},
    {"<to_string><value><simple_collection/></value></to_string>", 1, "value.type="},
    {"<to_string><value><typed kind='u64' text='18446744073709551615'/></value></to_string>", 0, "overflow"},
    {"<to_buffer><value><make_pair/></value></to_buffer>", 1, "value.type="},
    {"<str_length value='i{1}'/>", 1, "value.type="},
    {"<concat first='a'><second><simple_collection/></second></concat>", 1, "value.type="},
    {"<substring str='abcdef' pos='i{7}'/>", 0, "invalid string position"},
    {"<substring str='abcdef' pos='x'/>", 0, "bad lexical cast"},
    {"<substring str='abcdef' pos=' 2'/>", 0, "bad lexical cast"},
    {"<substring str='abcdef' pos='-1'/>", 0, "invalid string position"},
    {"<substring str='abcdef' pos='i{-1}'/>", 0, "overflow"},
    {"<substring str='abcdef' pos='i{4294967296}'/>", 0, "overflow"},
    {"<substring str='abcdef' pos='b{true}'/>", 1, ""},
    {"<split_string str='a' delimeter='(a'/>", 0, ""},
    {"<regex_match value='a' pattern='(a'/>", 0, ""},
    {"<get_capture value='a' pattern='*a'/>", 0, ""},
    {"<get_capture value='a' pattern='a' index='i{2147483648}'/>", 0, "overflow"},
    {"<get_capture value='a' pattern='a'><ignore_case><make_pair/></ignore_case></get_capture>", 1, ""},
    {"<boost_format pattern='%1%'/>", 0, "too_few_args"},
    {"<boost_format pattern='%1%'><args><string_collection><concat first='a'/><concat first='b'/>"
     "</string_collection></args></boost_format>",
     0, "too_many_args"},
    {"<boost_format pattern='50%'/>", 0, "format-string"},
    {"<boost_format pattern='%1%'><args><simple_collection><typed kind='uuid' text='" UUID_A "'/>"
     "</simple_collection></args></boost_format>",
     1, "functor <boost_format> args[ 0 ].type = "},
    {"<boost_format pattern='%1%%2%%3%'><args><simple_collection><concat first='a'/><concat first='b'/>"
     "<typed kind='view'/></simple_collection></args></boost_format>",
     1, "functor <boost_format> args[ 2 ].type = "},
    {"<boost_format pattern='%1%'><args><simple_collection><typed kind='u64' text='18446744073709551615'/>"
     "</simple_collection></args></boost_format>",
     0, "overflow"},
    {"<boost_format pattern='%1%' args='x'/>", 1, ""},
    {"<boost_format pattern='%1%'><args><make_pair/></args></boost_format>", 1, "value.type="},
};

TEST_F(TextActionsTest, Errors) {
    for (const auto& row : kErrors) {
        SCOPED_TRACE(row.fragment);
        try {
            auto value = run(row.fragment);
            // Reached only when nothing was thrown; the value is rendered to show what the action
            // returned instead.
            ADD_FAILURE() << "no failure, got " << render(value);
        } catch (const Exception& e) {
            // Compares addresses, because an error category is identified by its object and the
            // same number may mean something else in another category.
            EXPECT_EQ(&e.code().category(), &errorCategory());
            EXPECT_EQ(e.code().value(), row.code) << e.what();
            // May be null, as an error need not carry a detail text.
            const auto* detail = specificErrorMessage(e);
            // Looks at the first character: rows with an empty text skip the check and so accept
            // an error without detail.
            if (*row.contains) {
                // A fatal check, because the next line dereferences the pointer. It leaves the
                // whole test, so later rows are not run after it fails.
                ASSERT_NE(detail, nullptr);
                EXPECT_NE(detail->find(row.contains), std::string::npos) << *detail;
            }
        } catch (const std::exception& e) {
            // Catches the row that expected an engine error but got another exception; its code is
            // not 0, so this reports it.
            EXPECT_EQ(row.code, 0) << e.what();
            // An empty text is found at position 0 of any message, so such a row only asks that
            // something was thrown.
            EXPECT_NE(std::string(e.what()).find(row.contains), std::string::npos) << e.what();
        }
    }
}

// Boost.Format agrees with printf wherever both know the directive.
TEST_F(TextActionsTest, FormatsAsPrintfDoes) {
    // Two patterns are needed because Boost.Format takes the type from the argument, while printf
    // must be told of a long by the letter l.
    struct Case {
        const char* pattern;
        const char* printfPattern;  // the same directive with printf's length modifier
        // The type held here selects the branch that calls snprintf below.
        std::any value;
    };
    // The trailing bar makes padding on the right visible: -42 with %-6d| gives -42, three spaces
    // and the bar. For %05d the number 42 gives 00042 on both sides.
    const Case cases[] = {
        {"%05d", "%05ld", std::int64_t{42}},
        {"%-6d|", "%-6ld|", std::int64_t{-42}},
        {"%+d", "%+ld", std::int64_t{7}},
        {"%x", "%lx", std::int64_t{255}},
        {"%X", "%lX", std::int64_t{255}},
        {"%o", "%lo", std::int64_t{8}},
        {"%.2f", "%.2f", 3.14159265},
        {"%10.3f", "%10.3f", -2.5},
        {"%e", "%e", 12345.678},
        {"%g", "%g", 0.0001},
        {"%g", "%g", 1e20},
        {"%s", "%s", std::string("text")},
        {"%8s|", "%8s|", std::string("ab")},
        {"%-8s|", "%-8s|", std::string("ab")},
        {"%.3f", "%.3f", 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        // Ample for the short results of these cases; snprintf would cut a longer one instead of
        // writing past the end.
        char expected[64];
        if (const auto* n = std::any_cast<std::int64_t>(&c.value)) {
            // The cast to long matches the l in the printf pattern; a variadic call does not
            // convert the argument by itself.
            std::snprintf(expected, sizeof expected, c.printfPattern, static_cast<long>(*n));
        } else if (const auto* d = std::any_cast<double>(&c.value)) {
            std::snprintf(expected, sizeof expected, c.printfPattern, *d);
        } else if (const auto* f = std::any_cast<float>(&c.value)) {
            // A float is passed to a variadic function as a double in any case; the cast spells
            // this out. 1.0f with %.3f gives 1.000.
            std::snprintf(expected, sizeof expected, c.printfPattern, static_cast<double>(*f));
        } else {
            // All remaining cases must hold a std::string, otherwise any_cast throws. The
            // temporary string lives until the end of the full expression, so its c_str stays
            // valid during the call.
            std::snprintf(expected, sizeof expected, c.printfPattern,
                          std::any_cast<std::string>(c.value).c_str());
        }
        // Calls the formatting function directly, passing the action name that the expected error
        // texts above also contain.
        EXPECT_EQ(formatValues(c.pattern, {c.value}, "boost_format"), expected);
    }
}

// A copy of an enumerator goes on from where the original was, by itself;
// the source collection may change without reaching either.
TEST_F(TextActionsTest, EnumeratorCopiesKeepTheirPlace) {
    action::EnumCollection<Traits> enumerate;
    // Three elements, so that the original can run ahead by two while the copy still has some
    // left.
    enumerate.setArgument("collection", bindLiteral<Traits>(std::any(std::vector<std::any>{
                                            std::int64_t{1}, std::int64_t{2}, std::int64_t{3}})));
    Context context;
    // any_cast needs exactly this function type and throws for any other, so the line also checks
    // what the action returns.
    auto next = std::any_cast<std::function<std::any()>>(enumerate.execute(context));
    // One element is taken before copying, so the copy starts in the middle and not at the
    // beginning.
    EXPECT_EQ(render(next()), "1");
    // Copying a std::function copies the callable inside it, along with the position it keeps.
    auto copy = next;
    EXPECT_EQ(render(next()), "2");
    EXPECT_EQ(render(next()), "3");
    // The original has already given 3, yet the copy continues with 2; a shared position would
    // give an empty value here.
    EXPECT_EQ(render(copy()), "2");
    EXPECT_EQ(render(next()), "<empty>");
    // Asks again after the end: a finished enumerator must stay finished and not start over.
    EXPECT_EQ(render(next()), "<empty>");
    // The copy still has its last element although the original has run out.
    EXPECT_EQ(render(copy()), "3");
}

// Checks what an action leaves in actionRecords when debug is on, first for a call that succeeds
// and then for one that throws.
TEST_F(TextActionsTest, DebugRecords) {
    auto xml =
        std::string(R"(<wf><states initial="a"><state id="a"><on_enter>)") +
        "<get_capture value='id=42' pattern='id=(\\d+)' index='i{1}'/></on_enter></state></states></wf>";
    // Repeats the steps of run by hand, because run makes its own context and leaves no chance to
    // switch debug on.
    document_ = std::make_shared<xml::Document>(xml.data(), xml.size());
    auto chart = runtime_.parser().parse(document_->root()->childrenByTagName("states").at(0));
    Context context;
    // Has to be set before execute, as the records are made while the action runs.
    context.debug = true;
    chart->initial->on_enter->execute(context);
    // Fatal on purpose: the next lines index the vector and would read past its end if the record
    // were absent.
    ASSERT_EQ(context.actionRecords.size(), 1u);
    const auto& record = *context.actionRecords[0];
    EXPECT_EQ(record.name, "get_capture");
    // The fragment gives three arguments, but four are recorded: ignore_case was left out and
    // appears last with its default, false.
    ASSERT_EQ(record.arguments.size(), 4u);
    EXPECT_EQ(record.arguments[2]->name, "index");
    // Values are recorded as text, so the integer literal i{1} is compared with the string 1.
    EXPECT_EQ(record.arguments[2]->value, "1");
    EXPECT_EQ(record.arguments[3]->name, "ignore_case");
    EXPECT_EQ(record.arguments[3]->value, "false");

    // Collections and pairs are recorded as "?"; a failure stays with its record.
    context.actionRecords.clear();
    // No collection is set, which counts as an empty one, so index 5 is out of range and, with no
    // default given, the action throws.
    action::GetCollectionValue<Traits> get;
    get.setArgument("index", bindLiteral<Traits>(std::any(std::int64_t{5})));
    // Recording must not swallow the failure: the exception still reaches the caller with its type
    // unchanged.
    EXPECT_THROW(get.execute(context), std::out_of_range);
    // The record must remain although execute did not return normally.
    ASSERT_EQ(context.actionRecords.size(), 1u);
    const auto& failed = *context.actionRecords[0];
    EXPECT_EQ(failed.name, "get_collection_value");
    // The records follow the order collection, index, default, including the two arguments that
    // were never set.
    ASSERT_EQ(failed.arguments.size(), 3u);
    EXPECT_EQ(failed.arguments[0]->value, "?");
    EXPECT_EQ(failed.arguments[1]->value, "5");
    // The default that was not given is recorded as an empty text, unlike the missing collection,
    // which shows as a question mark.
    EXPECT_EQ(failed.arguments[2]->value, "");
    EXPECT_TRUE(failed.error);
}

// Uses the plain TestRuntime, whose constructor registers none of these names, so finding them
// shows that the base run-time registers them by itself.
TEST(TextActionsRegistry, NamesAndFactories) {
    TestRuntime runtime;
    const auto& parser = runtime.parser();
    for (const char* name : {"to_string",
                             "to_buffer",
                             "str_length",
                             "substring",
                             "concat",
                             "get_capture",
                             "regex_match",
                             "boost_format",
                             "ends_with",
                             "contains",
                             "make_pair",
                             "first_pair_value",
                             "second_pair_value",
                             "get_collection_value",
                             "append_to_collection",
                             "append_to_uuid_collection",
                             "collection_size",
                             "enum_collection",
                             "is_string",
                             "to_lower",
                             "split_string"}) {
        EXPECT_TRUE(parser.functors.contains(name)) << name;
        // Functors and sequences are kept in separate tables, and a name found in both would leave
        // it unclear how its child elements are to be read.
        EXPECT_FALSE(parser.sequences.contains(name)) << name;
    }
    // These take any number of child elements as items instead of named arguments, so they belong
    // among the sequences.
    for (const char* name : {"simple_collection", "string_collection", "uuid_collection"}) {
        EXPECT_TRUE(parser.sequences.contains(name)) << name;
        EXPECT_FALSE(parser.functors.contains(name)) << name;
    }
    // Names are matched exactly: a capital letter or a trailing blank is enough to miss.
    EXPECT_FALSE(parser.functors.contains("To_string"));
    EXPECT_FALSE(parser.functors.contains("split_string "));
}

}  // namespace
}  // namespace nuvex::orvo::abstract_workflow::test::text_actions_test
