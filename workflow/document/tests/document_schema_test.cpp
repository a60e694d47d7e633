/*
 * Checks how a schema is read from XML, which texts are refused and with which error, and how its
 * items judge values and print themselves as JSON. A test hands schemaFromXml a fragment, picks
 * items with child and asks them for names, limits, defaults or validity. Refused schemas throw
 * either the workflow Exception, in some cases with an item name attached, or a library exception,
 * and the tests tell the two apart. The bound on new documents is state outside the schema, so the
 * test that lowers it must restore it.
 */
#include "test_schemas.h"

#include "testing/error_matchers.h"
#include "utils/errors/workflow.h"
#include "utils/exception.h"
#include "xml_document/document.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/regex/pattern_except.hpp>
#include <gtest/gtest.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cmath>
#include <limits>

namespace nuvex::orvo::workflow {
namespace {

using nuvex::orvo::testing::ThrowsError;
using testing::schemaFromXml;

// Finds an item directly below the root. The result refers into the schema, so the caller keeps
// the schema alive while using it.
const document::IDocumentSchemaItem& child(const document::IDocumentSchema& schema, std::string_view name) {
    const auto* item = schema.root()->item(name);
    EXPECT_NE(item, nullptr) << name;
    return *item;
}

TEST(WorkflowErrorCategory, MessagesAndIdentity) {
    EXPECT_STREQ(errorCategory().name(), "workflow");
    EXPECT_EQ(make_error_code(Error::InvalidJsonValue).message(), "invalid json value");
    EXPECT_EQ(errorCategory().message(0), "Неизвестная ошибка с кодом 0");
    EXPECT_EQ(errorCategory().message(34), "Неизвестная ошибка с кодом 34");
    EXPECT_EQ(make_error_code(Error::NoSmevPrivateKey), make_error_code(Error::NoSmevPrivateKey));
    // Error codes are equal only if both value and category match, so a generic code cannot equal
    // a workflow one.
    EXPECT_NE(make_error_code(Error::NoSmevPrivateKey), std::error_code(1, std::generic_category()));
}

TEST(DocumentDataSchema, NamesTypesAndOccurrences) {
    // The item name is the tag unless a name attribute is given, so el is found as y and not as
    // el. Both * and -1 mean unbounded, and +3 reads as 3. A minimum of 5 above a maximum of 2 is
    // accepted here.
    const auto schema = schemaFromXml(
        R"(<x type="all"/><el name="y" type="all"/>)"
        R"(<s1 type="string" max_occurs="*"/><s2 type="string" max_occurs="-1"/><s3 type="string" max_occurs="+3"/>)"
        R"(<s4 type="string" min_occurs="5" max_occurs="2"/><f type="file"><option name="k" value="v"/></f>)");
    EXPECT_EQ(child(*schema, "x").kind(), document::SchemaItemKind::Complex);
    EXPECT_EQ(child(*schema, "y").type(), "all");
    EXPECT_EQ(schema->root()->item("el"), nullptr);
    EXPECT_EQ(child(*schema, "s1").maxOccurs(), document::kUnboundedOccurs);
    EXPECT_EQ(child(*schema, "s2").maxOccurs(), document::kUnboundedOccurs);
    EXPECT_EQ(child(*schema, "s3").maxOccurs(), 3u);
    EXPECT_EQ(child(*schema, "s4").minOccurs(), 5u);

    const auto& file = child(*schema, "f");
    EXPECT_EQ(file.type(), "file");
    EXPECT_EQ(file.options().at("k"), "v");
    std::vector<std::string> names;
    // The type file brings its own four children, in this order; the schema text gives none of
    // them.
    for (const auto* item : file.asComplexItem()->items()) {
        names.push_back(item->name());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"id", "size", "sha256", "name"}));
    EXPECT_EQ(file.asComplexItem()->item("name")->minOccurs(), 0u);
    EXPECT_EQ(file.asComplexItem()->item("size")->asSimpleItem()->simpleType(),
              document::SimpleItemType::Integer);
}

TEST(DocumentDataSchema, StructuralFaults) {
    struct Row {
        const char* xml;
        Error code;
        const char* attachedName;
    };
    // A null attachedName leaves the attached name unchecked. Type names are matched exactly, so
    // File, Integer and one-of are unknown types. In the duplicate row the attribute renames b to
    // a, which collides with the first item. An option of a one-of that sets min_occurs to 0 is
    // refused at the option, not at the one-of.
    const Row rows[] = {
        {R"(<a name="" type="all"/>)", Error::InvalidSchemaFormat, nullptr},
        {R"(<a type=""/>)", Error::InvalidSchemaFormat, nullptr},
        {R"(<a/>)", Error::InvalidSchemaFormat, nullptr},
        {R"(<a type="all"><option name="k"/></a>)", Error::InvalidSchemaFormat, nullptr},
        {R"(<a type="all"><option name="k" value="v"/></a>)", Error::InvalidSchemaFormat, nullptr},
        {R"(<a type="one_of"/>)", Error::SchemaItemRequiresChildren, nullptr},
        {R"(<a type="one_of"><b type="string" min_occurs="0"/></a>)", Error::SchemaMinMaxOccursNotPermitted,
         "b"},
        {R"(<a type="string"/><b name="a" type="integer"/>)", Error::SchemaItemNameNotUnique, "a"},
        {R"(<a type="File"/>)", Error::InvalidSchemaSimpleItemType, nullptr},
        {R"(<a type="Integer"/>)", Error::InvalidSchemaSimpleItemType, nullptr},
        {R"(<a type="one-of"/>)", Error::InvalidSchemaSimpleItemType, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.xml);
        try {
            schemaFromXml(row.xml);
            ADD_FAILURE() << "accepted";
        } catch (const Exception& e) {
            EXPECT_EQ(e.code(), make_error_code(row.code));
            const auto* name = errorInfo<TagErrorDocumentDataPath>(e);
            if (row.attachedName != nullptr) {
                ASSERT_NE(name, nullptr);
                EXPECT_EQ(*name, row.attachedName);
            }
        }
    }
    // boost::lexical_cast takes no blanks and no hexadecimal, and 4294967296 is one more than 32
    // unsigned bits hold. Its exception reaches the caller as it is, not as a workflow error.
    for (const char* bad : {" 3", "3 ", "0x3", "4294967296", "many"}) {
        EXPECT_THROW(schemaFromXml(std::string(R"(<a type="string" max_occurs=")") + bad + R"("/>)"),
                     boost::bad_lexical_cast)
            << bad;
    }
}

// Item names become element names of the document's XML form: a name that is
// no XML name is refused when the schema is read, wherever the item stands,
// and every name that is accepted writes.
TEST(DocumentDataSchema, ItemNamesAreXmlNames) {
    // The member before is a whole schema text in which NAME marks the spot for the tested name.
    struct Place {
        const char* before;
        const char* after;
    };
    const Place places[] = {
        {R"(<x type="integer"/><y name="NAME" type="string"/>)", ""},
        {R"(<y name="NAME" type="all"><z type="string"/></y>)", ""},
        {R"(<c type="one_of"><y name="NAME" type="string"/></c>)", ""},
        {R"(<g type="all"><y name="NAME" type="file"/></g>)", ""},
    };
    // The first string is the name as written in the attribute, the second as the XML parser
    // decodes it. They differ in the two rows with an entity, where the error carries the decoded
    // character.
    const std::pair<const char*, const char*> refused[] = {
        {"a b", "a b"}, {"1a", "1a"},   {"a&amp;b", "a&b"}, {"-a", "-a"},
        {"a/b", "a/b"}, {"a=b", "a=b"}, {"&lt;a", "<a"},    {" a", " a"},
    };
    for (const auto& place : places) {
        for (const auto& [written, name] : refused) {
            std::string xml = place.before;
            xml.replace(xml.find("NAME"), 4, written);
            SCOPED_TRACE(xml);
            try {
                schemaFromXml(xml);
                ADD_FAILURE() << "accepted";
            } catch (const Exception& e) {
                EXPECT_EQ(e.code(), make_error_code(Error::InvalidSchemaFormat));
                const auto* attached = errorInfo<TagErrorDocumentDataPath>(e);
                ASSERT_NE(attached, nullptr);
                EXPECT_EQ(*attached, name);
            }
        }
        // Nothing is compared: a name passes if neither the schema, the document nor the XML
        // writer throws. Colon, dot, hyphen and digit are shown after the first character, an
        // underscore and a Cyrillic letter also as the first.
        for (const char* name : {"a", "_a", "a-b.c", "Имя", "p:q", "a1"}) {
            std::string xml = place.before;
            xml.replace(xml.find("NAME"), 4, name);
            SCOPED_TRACE(xml);
            DocumentData data(schemaFromXml(xml), std::make_shared<testing::MemoryStorage>());
            auto out = xml::Document::create("document");
            data.saveChildrenXml(*out, *out->root());
        }
    }
}

// What a new document makes from "min_occurs" is bounded when the schema is
// read: the product down a path of groups counts, and "-1" reads as
// 4294967295.
TEST(DocumentDataSchema, NewDocumentsAreBounded) {
    const std::size_t bound = maxNewDocumentItems();
    // Fatal check: the rows below are worked out for the default bound and would mean nothing
    // under another one.
    ASSERT_EQ(bound, kDefaultMaxNewDocumentItems);
    struct Row {
        std::string xml;
        const char* refusedAt;  // null: accepted
    };
    // One less than the bound, because the root uses up one place: bound - 1 leaves pass and bound
    // leaves do not.
    const std::string most = std::to_string(bound - 1);
    // The rows agree with this count: an item costs its minimum times one plus the cost of its
    // children. For 300 h in each of 300 g, h costs 300 x 2 = 600 and g costs 300 x 601 = 180300,
    // refused at g. With one g and 400 a in each h, h alone costs 300 x 401 = 120300 and is named
    // instead. A one-of counts itself and a single option, so 49999 of them make 99998 and pass.
    const Row rows[] = {
        {R"(<a type="string" min_occurs=")" + most + R"("/>)", nullptr},
        {R"(<a type="string" min_occurs=")" + std::to_string(bound) + R"("/>)", "a"},
        {R"(<a type="string" min_occurs="-1"/>)", "a"},
        {R"(<a type="string" min_occurs="4294967295"/>)", "a"},
        {R"(<g type="all" min_occurs="1000"><a type="string" min_occurs="1000"/></g>)", "g"},
        {R"(<g type="all" min_occurs="-1"><a type="string" min_occurs="0"/></g>)", "g"},
        {R"(<g type="all" min_occurs="0"><a type="string" min_occurs="-1"/></g>)", "a"},
        {R"(<g type="all" min_occurs="300"><h type="all" min_occurs="300"><a type="string"/></h></g>)", "g"},
        {R"(<g type="all"><h type="all" min_occurs="300"><a type="string" min_occurs="400"/></h></g>)", "h"},
        {R"(<f type="file" min_occurs="30000"/>)", "f"},
        {R"(<c type="one_of" min_occurs="99999"><a type="string"/><b type="string"/></c>)", "c"},
        {R"(<c type="one_of" min_occurs="49999"><a type="string"/><b type="string"/></c>)", nullptr},
        {R"(<a type="string" min_occurs="60000"/><b type="string" min_occurs="60000"/>)", "b"},
        {R"(<a type="string" min_occurs="0" max_occurs="*"/>)", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.xml);
        try {
            const auto schema = schemaFromXml(row.xml);
            EXPECT_EQ(row.refusedAt, nullptr) << "accepted";
        } catch (const Exception& e) {
            ASSERT_NE(row.refusedAt, nullptr) << boost::diagnostic_information(e);
            EXPECT_EQ(e.code(), make_error_code(Error::InvalidSchemaFormat));
            const auto* attached = errorInfo<TagErrorDocumentDataPath>(e);
            ASSERT_NE(attached, nullptr);
            // The name tells where the count went over: of the two siblings with 60000 each, a
            // still fits and b does not. A group with a minimum of 0 does not hide the huge
            // minimum of its child a.
            EXPECT_EQ(*attached, row.refusedAt);
        }
    }
    // The bound is a setting: a lower one refuses what the default takes.
    setMaxNewDocumentItems(10);
    // With a bound of 10, the root and ten leaves make 11, one too many, while nine leaves make
    // exactly 10.
    EXPECT_THAT([] { schemaFromXml(R"(<a type="string" min_occurs="10"/>)"); },
                ThrowsError(errorCategory(), Error::InvalidSchemaFormat));
    schemaFromXml(R"(<a type="string" min_occurs="9"/>)");
    // The setting outlives the test, so the default is put back for tests that run later in the
    // same process.
    setMaxNewDocumentItems(kDefaultMaxNewDocumentItems);
}

TEST(DocumentDataSchema, HasPath) {
    const auto schema = schemaFromXml(
        R"(<a type="all"><b type="one_of"><c type="string"/><d type="all"><e type="integer"/></d></b></a>)"
        R"(<x.y type="string"/>)");
    // A trailing dot after a name is allowed, while an empty path, a leading dot and a doubled dot
    // are not. Nothing lies below a leaf, so a.b.c.x fails, and options of a one-of are reached by
    // name like the children of a group.
    const std::pair<const char*, bool> rows[] =
        {
            {"a", true},        {"a.b", true},  {"a.b.c", true}, {"a.b.d.e", true},
            {"a.", true},       {"", false},    {".a", false},   {"a..b", false},
            {"a.b.c.x", false}, {"a.x", false}, {"x.y", false},  // "x.y" is one name, but the path looks for
                                                                 // y inside x
        };
    for (const auto& [path, expected] : rows) {
        EXPECT_EQ(schema->hasPath(path), expected) << path;
    }
    EXPECT_NE(schema->root()->item("x.y"), nullptr);
    EXPECT_FALSE(child(*schema, "a").asComplexItem()->item("b")->asComplexItem()->item("c")->hasPath(""));
}

TEST(SchemaValueRules, Defaults) {
    // Of the three booleans only the lower-case true gives true; TRUE and 1 read as false without
    // an error. The attribute default wins over the element of the same name, so i gets 4 and not
    // 5. Blanks and the line break in the default of s are kept.
    const auto schema = schemaFromXml(
        R"(<b1 type="boolean" default="TRUE"/><b2 type="boolean" default="1"/><b3 type="boolean" default="true"/>)"
        R"(<i type="integer" default="4"><default>5</default></i>)"
        R"(<s type="string"><default> a
</default></s>)"
        R"(<d type="date" default="20230105"/><t type="datetime" default="2023-01-05T10:00:00Z"/>)"
        R"(<bin type="binary" default="AQI="/>)");
    EXPECT_EQ(child(*schema, "b1").asSimpleItem()->asBooleanItem()->defaultValue(), false);
    EXPECT_EQ(child(*schema, "b2").asSimpleItem()->asBooleanItem()->defaultValue(), false);
    EXPECT_EQ(child(*schema, "b3").asSimpleItem()->asBooleanItem()->defaultValue(), true);
    EXPECT_EQ(child(*schema, "i").asSimpleItem()->asIntegerItem()->defaultValue(), 4);
    EXPECT_EQ(child(*schema, "s").asSimpleItem()->asStringItem()->defaultValue(), " a\n");
    EXPECT_EQ(child(*schema, "d").asSimpleItem()->asDateItem()->defaultValue(),
              boost::gregorian::date(2023, 1, 5));
    EXPECT_EQ(child(*schema, "t").asSimpleItem()->asDateTimeItem()->defaultValue(),
              boost::posix_time::ptime(boost::gregorian::date(2023, 1, 5), boost::posix_time::hours(10)));
    EXPECT_EQ(child(*schema, "bin").asSimpleItem()->asBinaryItem()->defaultValue(),
              (std::vector<char>{1, 2}));

    // Two default elements are refused, though an attribute beside one element was accepted above.
    EXPECT_THAT([] { schemaFromXml(R"(<i type="integer"><default>1</default><default>2</default></i>)"); },
                ThrowsError(errorCategory(), Error::InvalidSchemaFormat));
    EXPECT_THROW(schemaFromXml(R"(<i type="integer"><default> 5 </default></i>)"), boost::bad_lexical_cast);
    EXPECT_THROW(schemaFromXml(R"(<d type="date" default="05.01.2023"/>)"), std::runtime_error);
}

TEST(SchemaValueRules, LimitsAndEnumerations) {
    // Limits given as attributes are accepted even when no integer can meet them: in inverted, 7
    // is below 10 and 10 is above 5. For elements the order matters: late, with the maximum first,
    // is read, while the same pair with the minimum first is refused further down.
    const auto schema = schemaFromXml(
        R"(<inverted type="integer" minimum="10" maximum="5"/>)"
        R"(<late type="integer"><maximum>5</maximum><minimum>10</minimum></late>)"
        R"(<equal type="float" minimum="1.5" maximum="1.5"/>)"
        R"(<e type="integer"><enum value="2"><option name="o" value="first"/></enum><enum value="2"><option name="o" value="second"/></enum><enum value="7"/></e>)"
        R"(<se type="string" minimum="5"><enum value="ab"/><enum/></se>)"
        R"(<fe type="float"><enum value="0.5"/></fe>)"
        R"(<d type="date" minimum="2023-01-01" maximum="2023-12-31"/>)");
    const auto* inverted = child(*schema, "inverted").asSimpleItem()->asIntegerItem();
    EXPECT_FALSE(inverted->isValid(7));
    EXPECT_FALSE(inverted->isValid(10));
    EXPECT_FALSE(child(*schema, "late").asSimpleItem()->asIntegerItem()->isValid(7));
    const auto* equal = child(*schema, "equal").asSimpleItem()->asFloatItem();
    EXPECT_TRUE(equal->isValid(1.5));
    EXPECT_FALSE(equal->isValid(1.6));
    // NaN passes the limits, as the limits are specified, but is in no
    // enumeration.
    EXPECT_TRUE(equal->isValid(std::nan("")));
    const auto* fe = child(*schema, "fe").asSimpleItem()->asFloatItem();
    EXPECT_TRUE(fe->isValid(0.5));
    EXPECT_FALSE(fe->isValid(std::nan("")));

    const auto* e = child(*schema, "e").asSimpleItem()->asIntegerItem();
    // The value 2 is listed twice and kept once; the JSON further down shows that the options of
    // the later entry win.
    EXPECT_EQ(e->enumeration(), (std::set<std::int64_t>{2, 7}));
    EXPECT_TRUE(e->isValid(7));
    EXPECT_FALSE(e->isValid(3));
    const auto* se = child(*schema, "se").asSimpleItem()->asStringItem();
    EXPECT_TRUE(se->isValid("ab"));  // the length limits do not apply
    EXPECT_TRUE(se->isValid(""));    // an "enum" without "value"
    // Six characters would meet the minimum of 5, but the enumeration alone decides.
    EXPECT_FALSE(se->isValid("abcdef"));
    const auto* d = child(*schema, "d").asSimpleItem()->asDateItem();
    EXPECT_TRUE(d->isValid(boost::gregorian::date(2023, 12, 31)));
    EXPECT_FALSE(d->isValid(boost::gregorian::date(2024, 1, 1)));

    rapidjson::Document json;
    rapidjson::Value value;
    schemaItemToJson(child(*schema, "e"), value, json);
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    EXPECT_STREQ(buffer.GetString(), R"({"name":"e","type":"integer","minOccurs":1,"maxOccurs":1,)"
                                     R"("enumeration":[{"value":2,"options":{"o":"second"}},{"value":7}]})");

    // Besides the reversed limits, the rows give a setting twice, also once as attribute and once
    // as element, put an enumeration beside a numeric limit or a pattern, or hold an unusable
    // entry such as nan or an option without a name. A string minimum beside an enumeration was
    // accepted above, so numeric types are stricter there.
    for (const char* bad : {
             R"(<i type="integer"><minimum>10</minimum><maximum>5</maximum></i>)",
             R"(<i type="integer" minimum="1"><minimum>2</minimum></i>)",
             R"(<i type="integer"><maximum>1</maximum><maximum>2</maximum></i>)",
             R"(<i type="integer" minimum="1"><enum value="2"/></i>)",
             R"(<f type="float" maximum="1"><enum value="0.5"/></f>)",
             R"(<f type="float"><enum value="nan"/></f>)",
             R"(<s type="string"><pattern>a</pattern><enum value="a"/></s>)",
             R"(<f type="float"><decimals>2</decimals><decimals>3</decimals></f>)",
             R"(<i type="integer"><enum value="1"><option value="x"/></enum></i>)",
         }) {
        EXPECT_THAT([bad] { schemaFromXml(bad); }, ThrowsError(errorCategory(), Error::InvalidSchemaFormat))
            << bad;
    }
    // An enum without a value reads as the empty text, which is a usable string entry but no
    // integer.
    EXPECT_THROW(schemaFromXml(R"(<i type="integer"><enum/></i>)"), boost::bad_lexical_cast);
}

TEST(SchemaValueRules, StringPatternsAndLengths) {
    const auto schema =
        schemaFromXml(R"(<one type="string"><pattern>a+</pattern></one>)"
                      R"(<two type="string"><pattern>a+</pattern><pattern>[0-9]{2}</pattern></two>)"
                      R"(<len type="string" minimum="2" maximum="2"/>)"
                      R"(<cyr type="string"><pattern>[а-я]+</pattern></cyr>)"
                      R"(<broken type="string"><pattern>(a</pattern></broken>)");
    // A value must match a pattern from end to end, so ba fails a+. With several patterns one
    // match is enough: 42 fits the second of two, a fits the first, and a4 fits neither as a
    // whole.
    const auto* one = child(*schema, "one").asSimpleItem()->asStringItem();
    EXPECT_TRUE(one->isValid("aaa"));
    EXPECT_FALSE(one->isValid("ba"));
    const auto* two = child(*schema, "two").asSimpleItem()->asStringItem();
    EXPECT_TRUE(two->isValid("42"));
    EXPECT_TRUE(two->isValid("a"));
    EXPECT_FALSE(two->isValid("a4"));
    const auto* len = child(*schema, "len").asSimpleItem()->asStringItem();
    // Lengths are not counted in bytes: this character takes four bytes in UTF-8 and still meets
    // the maximum of 2.
    EXPECT_TRUE(len->isValid("\xF0\x9F\x98\x80"));  // one character outside the BMP: 2 code units
    EXPECT_TRUE(len->isValid("ab"));
    EXPECT_FALSE(len->isValid("a"));
    EXPECT_TRUE(child(*schema, "cyr").asSimpleItem()->asStringItem()->isValid("привет"));
    // The unbalanced pattern got through the schema load; its error surfaces when a value is
    // checked.
    EXPECT_THROW(child(*schema, "broken").asSimpleItem()->asStringItem()->isValid("a"), boost::regex_error);
}

TEST(SchemaValueRules, ToJsonOfFileAndUnbounded) {
    const auto schema =
        schemaFromXml(R"(<f type="file"/><list type="string" max_occurs="*"><pattern>x</pattern></list>)"
                      R"(<day type="date" minimum="2023-01-05"/>)");
    rapidjson::Document json;
    // Serialises one item to text. Each call uses a fresh value and buffer, while json is captured
    // by reference and must live as long as the lambda is used.
    auto text = [&json](const document::IDocumentSchemaItem& item) {
        rapidjson::Value value;
        schemaItemToJson(item, value, json);
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        value.Accept(writer);
        return std::string(buffer.GetString());
    };
    EXPECT_EQ(text(child(*schema, "f")), R"({"name":"f","type":"file","minOccurs":1,"maxOccurs":1,"items":[)"
                                         R"({"name":"id","type":"string","minOccurs":1,"maxOccurs":1},)"
                                         R"({"name":"size","type":"integer","minOccurs":1,"maxOccurs":1},)"
                                         R"({"name":"sha256","type":"binary","minOccurs":1,"maxOccurs":1},)"
                                         R"({"name":"name","type":"string","minOccurs":0,"maxOccurs":1}]})");
    // Unbounded is printed as 4294967295, the largest unsigned 32-bit number, and a single pattern
    // still comes as an array. Where a limit or pattern is not set, its key is left out.
    EXPECT_EQ(text(child(*schema, "list")),
              R"({"name":"list","type":"string","minOccurs":1,"maxOccurs":4294967295,"pattern":["x"]})");
    EXPECT_EQ(text(child(*schema, "day")),
              R"({"name":"day","type":"date","minOccurs":1,"maxOccurs":1,"minimum":"2023-01-05"})");
}

}  // namespace
}  // namespace nuvex::orvo::workflow
