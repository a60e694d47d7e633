/*
 * Checks how a DocumentData reads and writes JSON and XML. The fixture builds one document on a
 * schema with leaf kinds, repeated items, a one-of and a group; a test loads text, reads leaves
 * through itemByPath and often compares the saved text as a whole. Loads within one test act on
 * the same document, so later checks lean on what earlier loads left behind. The parser is also
 * driven alone with broken texts, and the last test sets, merges and copies leaves without any
 * text.
 */
#include "test_schemas.h"

#include "testing/error_matchers.h"
#include "utils/errors/workflow.h"
#include "utils/exception.h"
#include "xml_document/document.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/lexical_cast.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace nuvex::orvo::workflow {
namespace {

using nuvex::orvo::testing::ThrowsError;
using testing::schemaFromXml;

// Saves write members in this order, whatever order the input had. The item o has no min_occurs,
// so a save shows it even when no load named it, while the others stay absent until loaded.
const char* const kSchema =
    R"(<b type="boolean" min_occurs="0"/><i type="integer" min_occurs="0"/><f type="float" min_occurs="0"/>)"
    R"(<s type="string" min_occurs="0"/><bin type="binary" min_occurs="0"/><d type="date" min_occurs="0"/>)"
    R"(<t type="datetime" min_occurs="0"/><list type="integer" min_occurs="0" max_occurs="3"/>)"
    R"(<pair type="integer" min_occurs="0" max_occurs="2"/>)"
    R"(<o type="one_of"><x type="string"/><y type="integer"/></o>)"
    R"(<g type="all" min_occurs="0" max_occurs="*"><v type="string"/></g>)";

class DocumentJson : public ::testing::Test {
protected:
    DocumentJson() : schema(schemaFromXml(kSchema)), data(schema, nullptr) {}

    document::IDocumentSimpleItem* leaf(const char* path) {
        auto* item = data.itemByPath(nullptr, 0, path);
        return item != nullptr ? item->asSimpleItem() : nullptr;
    }

    // Declared before data, because members are initialised in declaration order and data is built
    // from the schema.
    std::shared_ptr<const DocumentDataSchema> schema;
    DocumentData data;
};

TEST_F(DocumentJson, RoundTripOfEveryKind) {
    // Written in schema order and in the spelling a save uses, so the output can be compared with
    // this same string. The integer is the lowest 64-bit value.
    const std::string text =
        R"({"b":true,"i":-9223372036854775808,"f":0.1,"s":"текст\u0000tail","bin":"AQID","d":"2023-01-05",)"
        R"("t":"2023-01-05T10:00:00.250000","list":[1],"pair":[1,2],"o":{"y":7},"g":[{"v":"a"},{"v":"b"}]})";
    data.loadJson(text);
    EXPECT_EQ(leaf("i")->asIntegerItem()->value(), std::numeric_limits<std::int64_t>::min());
    // The length is given because a plain literal would stop at the zero byte: five Cyrillic
    // letters of two bytes, the zero and four Latin letters make 10 + 1 + 4 = 15.
    EXPECT_EQ(leaf("s")->asStringItem()->value(), std::string("текст\0tail", 15));
    EXPECT_EQ(leaf("bin")->asBinaryItem()->value(), (std::vector<char>{1, 2, 3}));
    EXPECT_EQ(data.saveJson(nullptr), text);
}

TEST_F(DocumentJson, LoadRules) {
    data.loadJson(R"({"s":"v","f":5})");
    EXPECT_EQ(leaf("f")->asFloatItem()->value(), 5.0);
    // A JSON null leaves the item in place without a value, and the item is marked modified
    // afterwards.
    data.loadJson(R"({"s":null})");
    EXPECT_EQ(leaf("s")->asStringItem()->value(), std::nullopt);
    EXPECT_TRUE(data.itemByPath(nullptr, 0, "s")->isModified());

    struct Row {
        const char* json;
        const char* path;
    };
    // 9223372036854775808 is one more than a signed 64-bit integer holds. Paths carry no index, so
    // the bad second element of g reports just g, and a wrong top-level value reports the empty
    // path of the root.
    const Row wrongTypes[] = {
        {R"({"i":1.5})", "i"}, {R"({"i":9223372036854775808})", "i"},
        {R"({"i":"1"})", "i"}, {R"({"b":1})", "b"},
        {R"({"f":"1"})", "f"}, {R"({"s":1})", "s"},
        {R"({"o":1})", "o"},   {R"({"g":[{"v":"a"},1]})", "g"},
        {R"([])", ""},         {R"(null)", ""},
    };
    for (const auto& row : wrongTypes) {
        SCOPED_TRACE(row.json);
        try {
            data.loadJson(row.json);
            ADD_FAILURE() << "accepted";
        } catch (const Exception& e) {
            EXPECT_EQ(e.code(), make_error_code(Error::InvalidJsonValue));
            ASSERT_NE(errorInfo<TagErrorDocumentDataPath>(e), nullptr);
            EXPECT_EQ(*errorInfo<TagErrorDocumentDataPath>(e), row.path);
            EXPECT_STREQ(e.what(), "invalid json value");
        }
    }
    EXPECT_EQ(data.root()->itemsCount("i"), 0u);  // a failed load leaves no new item behind

    try {
        // A load is not undone as a whole: s stands before the unknown member, so its new value
        // stays although the load throws.
        data.loadJson(R"({"s":"kept","unknown":1})");
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.code(), make_error_code(Error::InvalidValue));
        EXPECT_EQ(*errorInfo<TagErrorJsonField>(e), "unknown");
    }
    EXPECT_EQ(leaf("s")->asStringItem()->value(), "kept");

    // One-of: the first member that names an option wins.
    data.loadJson(R"({"o":{"z":1,"y":2,"x":"no"}})");
    // The member z names no option and is passed over without an error, unlike an unknown member
    // of the root.
    EXPECT_EQ(leaf("o.y")->asIntegerItem()->value(), 2);
    // A failed one-of load keeps the old choice.
    EXPECT_THAT([&] { data.loadJson(R"({"o":{"x":3}})"); },
                ThrowsError(errorCategory(), Error::InvalidJsonValue));
    EXPECT_EQ(leaf("o.y")->asIntegerItem()->value(), 2);
}

TEST_F(DocumentJson, GroupFormsFollowMaxOccurs) {
    data.loadJson(R"({"list":[4],"i":3})");
    // The item list may occur three times and is written as an array even with one element, while
    // i may occur once and is written bare. The one-of was not loaded and shows its first option
    // without a value.
    EXPECT_EQ(data.saveJson(nullptr), R"({"i":3,"list":[4],"o":{"x":null}})");
    // More items than maxOccurs load, and validation reports them once.
    data.loadJson(R"({"pair":[1,2,3]})");
    EXPECT_EQ(data.root()->itemsCount("pair"), 3u);
    const auto list = testing::faults(data);
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list[0].code, 15);
    EXPECT_EQ(list[0].schemaName, "pair");
}

TEST_F(DocumentJson, DateAndTimeTexts) {
    data.loadJson(R"({"d":"20230105","t":"2023-01-05 10:00:00Z"})");
    EXPECT_EQ(leaf("d")->asDateItem()->value(), boost::gregorian::date(2023, 1, 5));
    // The trailing Z does not shift the time: 10:00:00Z is kept as 10:00.
    EXPECT_EQ(leaf("t")->asDateTimeItem()->value(),
              boost::posix_time::ptime(boost::gregorian::date(2023, 1, 5), boost::posix_time::hours(10)));
    data.loadJson(R"({"t":"20230105T103000"})");
    EXPECT_EQ(leaf("t")->asDateTimeItem()->value()->time_of_day(),
              boost::posix_time::time_duration(10, 30, 0));
    for (std::string bad : {"05.01.2023", "2023-02-30", "2023-13-01"}) {
        try {
            data.loadJson(R"({"d":")" + bad + R"("})");
            ADD_FAILURE() << bad;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), "unknown date format: " + bad);
        }
    }
    // An impossible day in the compact form, or in the date part of a datetime, surfaces as
    // std::out_of_range instead. That type derives from std::logic_error, so a handler for
    // std::runtime_error does not catch it.
    EXPECT_THROW(data.loadJson(R"({"d":"20230230"})"), std::out_of_range);
    EXPECT_THROW(data.loadJson(R"({"t":"2023-02-30T10:00:00"})"), std::out_of_range);
    // Texts beside the usual forms take Boost's general parsers.
    data.loadJson(R"({"d":"2023-01-15x","t":"2023-01-05T23:59:60"})");
    EXPECT_EQ(leaf("d")->asDateItem()->value(), boost::gregorian::date(2023, 1, 15));
    // Second 60 carries over: 23:59:60 on 5 January becomes midnight of 6 January.
    EXPECT_EQ(leaf("t")->asDateTimeItem()->value()->date(), boost::gregorian::date(2023, 1, 6));
    // A date or time field of more than four digits never reaches Boost's reader,
    // whose overflow check overflows on it.
    for (const char* bad : {R"({"t":"20240.n-0)000000000."})", R"({"t":"-*49999-99T99:"})",
                            R"({"t":"2024-01-29T12:3:/02001.5"})"})
        EXPECT_THROW(data.loadJson(bad), std::runtime_error) << bad;
    data.loadJson(R"({"t":"2023-01-05T10:00:00.5"})");
    EXPECT_EQ(data.saveJson(nullptr).find(R"("t":"2023-01-05T10:00:00.500000")") != std::string::npos, true);
}

TEST_F(DocumentJson, FloatsThatJsonCannotCarryFailTheSave) {
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        // JSON has no number for NaN or infinity. The leaf accepts such a value, and the save
        // refuses it with the path of the leaf attached.
        data.createItemByPath(nullptr, 0, "f")->asSimpleItem()->asFloatItem()->setValue(bad);
        try {
            data.saveJson(nullptr);
            ADD_FAILURE();
        } catch (const Exception& e) {
            EXPECT_EQ(e.code(), make_error_code(Error::InvalidJsonValue));
            EXPECT_EQ(*errorInfo<TagErrorDocumentDataPath>(e), "f");
        }
    }
}

// Invalid JSON texts in the manner of JSONTestSuite's "n_" cases: every one
// ends in error 19, none in a crash or a silent null.
TEST(DocumentJsonParse, InvalidTextsEndInError19) {
    // The rows cover broken structure, number and escape forms, and bytes that are not UTF-8: a
    // lead byte without its continuation, an encoded surrogate and 0xFF. The row with a zero byte
    // passes its length of 9, as the literal would otherwise be cut there. The last two nest
    // deeply and lack closing brackets, the first of them by just one.
    const std::string rows[] = {
        "",
        " ",
        "{",
        "}",
        "[1,]",
        "{\"a\":1,}",
        "{\"a\" 1}",
        "{'a':1}",
        "{\"a\":01}",
        "{\"a\":1.}",
        "{\"a\":.5}",
        "{\"a\":-}",
        "{\"a\":1e}",
        "{\"a\":NaN}",
        "{\"a\":Infinity}",
        "{\"a\":tru}",
        "{\"a\":\"\\x\"}",
        "{\"a\":\"\\u12\"}",
        "{\"a\":\"tab\there\"}",
        "{\"a\":\"unterminated}",
        "{\"a\":1}x",
        "{\"a\":1}{}",
        "{\"a\":\"\xC3\x28\"}",
        "{\"a\":\"\xED\xA0\x80\"}",
        "{\"a\":\"\xFF\"}",
        "/* comment */ {}",
        std::string("{\"a\":\"\0\"}", 9),
        std::string(100000, '[') + std::string(99999, ']'),
        "{\"a\":" + std::string(100000, '['),
    };
    for (const auto& text : rows) {
        EXPECT_THAT([&] { parseDocumentJson(text); }, ThrowsError(errorCategory(), Error::InvalidJsonValue))
            << text.substr(0, 40);
    }
    // Deep but valid nesting parses without recursion and is then refused by
    // the document as a wrong type.
    const auto schema = schemaFromXml(R"(<a type="string" min_occurs="0"/>)");
    DocumentData data(schema, nullptr);
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_THAT([&] { data.loadJson(deep); }, ThrowsError(errorCategory(), Error::InvalidJsonValue));
    // Here the root is a proper object and the nested array meets the string leaf a, so the
    // refusal concerns the member and not the root.
    const std::string deepMember = "{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
    EXPECT_THAT([&] { data.loadJson(deepMember); }, ThrowsError(errorCategory(), Error::InvalidJsonValue));
}

TEST_F(DocumentJson, XmlForms) {
    data.loadJson(R"({"b":false,"i":-5,"f":0.1,"s":"<&>","bin":"AQI=","d":"2023-01-05",)"
                  R"("t":"2023-01-05T10:00:00.5","list":[1,2],"o":{"y":3}})");
    auto xml = xml::Document::create("document");
    auto root = xml->root();
    data.saveChildrenXml(*xml, *root);
    std::vector<std::string> texts;
    for (const auto& element : root->children()) {
        texts.push_back(element.tagName() + "=" + element.textContent());
    }
    // XML differs from the JSON form: a float gets 17 significant digits, the fraction of a second
    // is dropped, a repeated item becomes one element per value, and the text of o is that of its
    // option y.
    EXPECT_EQ(texts, (std::vector<std::string>{"b=false", "i=-5", "f=0.10000000000000001", "s=<&>",
                                               "bin=AQI=", "d=2023-01-05", "t=2023-01-05T10:00:00", "list=1",
                                               "list=2", "o=3"}));

    DocumentData loaded(schema, nullptr);
    loaded.loadXml(*root);
    // The longer float text reads back to the same double, so JSON prints 0.1 again, but the half
    // second is lost.
    EXPECT_EQ(
        loaded.saveJson(nullptr),
        R"({"b":false,"i":-5,"f":0.1,"s":"<&>","bin":"AQI=","d":"2023-01-05","t":"2023-01-05T10:00:00",)"
        R"("list":[1,2],"o":{"y":3}})");

    // This loads over the values from before. The empty i keeps -5, whereas the empty s becomes an
    // empty string; the unknown element and the unknown option z are passed over, and x becomes
    // the choice.
    const std::string text = "<r><b>TRUE</b><i></i><s></s><unknown>1</unknown><o><z/><x>chosen</x></o></r>";
    auto other = std::make_shared<xml::Document>(text.data(), text.size());
    loaded.loadXml(*other->root());
    auto* b = loaded.itemByPath(nullptr, 0, "b");
    EXPECT_EQ(b->asSimpleItem()->asBooleanItem()->value(), false);
    EXPECT_EQ(loaded.itemByPath(nullptr, 0, "i")->asSimpleItem()->asIntegerItem()->value(), -5);
    EXPECT_EQ(loaded.itemByPath(nullptr, 0, "s")->asSimpleItem()->asStringItem()->value(), "");
    EXPECT_EQ(loaded.itemByPath(nullptr, 0, "o.x")->asSimpleItem()->asStringItem()->value(), "chosen");

    // The blank after the digit is enough to fail, as boost::lexical_cast must consume the whole
    // text.
    const std::string bad = "<r><i>1 </i></r>";
    auto badXml = std::make_shared<xml::Document>(bad.data(), bad.size());
    EXPECT_THROW(loaded.loadXml(*badXml->root()), boost::bad_lexical_cast);
}

TEST(DocumentLeaves, SetCopyAndMerge) {
    const auto schema = schemaFromXml(R"(<s type="string"/><i type="integer"/><bin type="binary"/>)");
    DocumentData data(schema, nullptr);
    auto* bin = data.itemByPath(nullptr, 0, "bin")->asSimpleItem()->asBinaryItem();
    try {
        bin->setValue(boost::uuids::uuid{});
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Метод setValue не поддерживается для DocumentBinaryItem");
    }
    auto* s = data.itemByPath(nullptr, 0, "s");
    auto* i = data.itemByPath(nullptr, 0, "i");
    s->asSimpleItem()->asStringItem()->setValue("x");

    DocumentData other(schema, nullptr);
    // Merge between kinds does nothing; copy between kinds fails with 21.
    other.itemByPath(nullptr, 0, "i")->asSimpleItem()->asIntegerItem()->setValue(4);
    data.merge(other);
    EXPECT_EQ(s->asSimpleItem()->asStringItem()->value(), "x");  // other's s has no value
    EXPECT_EQ(i->asSimpleItem()->asIntegerItem()->value(), 4);
    // The merge left s alone because other had no value for it; a copy takes over that lack of a
    // value too, so s loses its x.
    data.copyFrom(other);
    EXPECT_EQ(data.itemByPath(nullptr, 0, "s")->asSimpleItem()->asStringItem()->value(), std::nullopt);
}

}  // namespace
}  // namespace nuvex::orvo::workflow
