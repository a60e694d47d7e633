// Differential validation: small document schemas are translated to JSON
// Schema, and the verdicts of the document data (load, then validate) are
// compared with RapidJSON's SchemaValidator on the same documents. The
// schemas keep to what both can express the same way: no defaults, no
// one_of, required compounds with a required leaf, patterns over BMP text
// anchored as whole matches.
// Defining it (to anything) turns RapidJSON's own regex engine off and
// std::regex (ECMAScript) on.
#define RAPIDJSON_SCHEMA_USE_INTERNALREGEX 0

#include "test_schemas.h"

#include "utils/exception.h"

#include <gtest/gtest.h>
#include <rapidjson/schema.h>

namespace nuvex::orvo::workflow {
namespace {

using testing::schemaFromXml;

// Copies the bytes into d's allocator, so the value outlives the std::string it came from but not
// d. The explicit length makes the copy independent of a terminating zero.
rapidjson::Value text(const std::string& value, rapidjson::Document& d) {
    return rapidjson::Value(value.c_str(), static_cast<rapidjson::SizeType>(value.size()), d.GetAllocator());
}

// Declared ahead because the two translators call each other: a compound asks for the occurrence
// form of its children, and that form asks for the schema of a single item.
rapidjson::Value itemSchema(const document::IDocumentSchemaItem& item, rapidjson::Document& d);

// Turns the occurrence limits into an array schema around the item's own schema. The tags item,
// with at least one and no upper bound, becomes an array with minItems 1 and no maxItems; person,
// with at most three, gets maxItems 3.
rapidjson::Value occurrenceSchema(const document::IDocumentSchemaItem& item, rapidjson::Document& d) {
    auto& a = d.GetAllocator();
    // An item that occurs at most once is a bare value, not an array of one. Whether it may be
    // missing is decided by the parent's required list.
    if (item.maxOccurs() <= 1) {
        return itemSchema(item, d);
    }
    rapidjson::Value array(rapidjson::kObjectType);
    array.AddMember("type", "array", a);
    array.AddMember("items", itemSchema(item, d), a);
    // Applies only when the key is present; a missing key is caught by required in the parent.
    array.AddMember("minItems", item.minOccurs(), a);
    // The unbounded marker has to compare greater than 1 to get here, and it must not be written
    // out as a real limit.
    if (item.maxOccurs() != document::kUnboundedOccurs) {
        array.AddMember("maxItems", item.maxOccurs(), a);
    }
    return array;
}

// Translates one item without its occurrence limits, recursing through compounds. All parts are
// allocated from d, so the result must not outlive it. AddMember moves its values, which leaves
// locals such as properties and required null afterwards.
rapidjson::Value itemSchema(const document::IDocumentSchemaItem& item, rapidjson::Document& d) {
    auto& a = d.GetAllocator();
    rapidjson::Value out(rapidjson::kObjectType);
    if (const auto* compound = item.asComplexItem()) {
        out.AddMember("type", "object", a);
        rapidjson::Value properties(rapidjson::kObjectType);
        rapidjson::Value required(rapidjson::kArrayType);
        for (const auto* child : compound->items()) {
            properties.AddMember(text(child->name(), d), occurrenceSchema(*child, d), a);
            if (child->minOccurs() > 0) {
                required.PushBack(text(child->name(), d), a);
            }
        }
        out.AddMember("properties", properties, a);
        // JSON Schema draft 4 wants at least one name in required, so an empty list is left out.
        if (!required.Empty()) {
            out.AddMember("required", required, a);
        }
        // Closes the object: an undeclared key, such as extra in the first case, is rejected.
        out.AddMember("additionalProperties", false, a);
        return out;
    }
    // An item that is not compound has to be a simple leaf, since the pointer is used at once.
    const auto* leaf = item.asSimpleItem();
    switch (leaf->simpleType()) {
        case document::SimpleItemType::Boolean:
            out.AddMember("type", "boolean", a);
            break;
        case document::SimpleItemType::Integer: {
            const auto* rules = leaf->asIntegerItem();
            // An enumeration replaces the type and the limits, because the listed values already
            // fix both. With 1 and 3 listed for level, 2 fails.
            if (!rules->enumeration().empty()) {
                rapidjson::Value values(rapidjson::kArrayType);
                for (auto v : rules->enumeration()) {
                    // The cast gives RapidJSON an integer type it has a constructor for, whatever
                    // type the rules use.
                    values.PushBack(static_cast<int64_t>(v), a);
                }
                out.AddMember("enum", values, a);
            } else {
                out.AddMember("type", "integer", a);
                // Tests whether a limit is present, not its value, so the age minimum of 0 is
                // still written and -1 fails.
                if (rules->minimum()) {
                    out.AddMember("minimum", static_cast<int64_t>(*rules->minimum()), a);
                }
                if (rules->maximum()) {
                    out.AddMember("maximum", static_cast<int64_t>(*rules->maximum()), a);
                }
            }
            break;
        }
        case document::SimpleItemType::Float: {
            const auto* rules = leaf->asFloatItem();
            // The number type also takes integers, so a ratio of 1 passes; the limits are
            // inclusive, and 1.5 exceeds the maximum of 1.
            out.AddMember("type", "number", a);
            if (rules->minimum()) {
                out.AddMember("minimum", *rules->minimum(), a);
            }
            if (rules->maximum()) {
                out.AddMember("maximum", *rules->maximum(), a);
            }
            break;
        }
        case document::SimpleItemType::String: {
            const auto* rules = leaf->asStringItem();
            if (!rules->enumeration().empty()) {
                rapidjson::Value values(rapidjson::kArrayType);
                for (const auto& v : rules->enumeration()) {
                    values.PushBack(text(v, d), a);
                }
                out.AddMember("enum", values, a);
                // Leaves the switch early: lengths and patterns are not translated for an
                // enumerated string.
                break;
            }
            out.AddMember("type", "string", a);
            // The length limits travel as options of the test schema, since the
            // string leaf does not expose them.
            const auto& options = item.options();
            // The options must repeat the item's own limits, as name does with 2 and 5, or the two
            // sides would check different rules. JSON Schema counts characters, not bytes: the
            // four Cyrillic letters of the first case take 8 bytes in UTF-8 and still fit the
            // maximum of 5.
            if (auto it = options.find("minLength"); it != options.end()) {
                out.AddMember("minLength", std::stoi(it->second), a);
            }
            if (auto it = options.find("maxLength"); it != options.end()) {
                out.AddMember("maxLength", std::stoi(it->second), a);
            }
            if (!rules->patterns().empty()) {
                std::string anchored;
                for (const auto& pattern : rules->patterns()) {
                    // Patterns are alternatives, so code yields ^(?:[0-9]{3})$|^(?:[A-Z][a-z]+)$.
                    // JSON Schema searches for a match anywhere, and without the anchors 1234 and
                    // x123 would pass. The group keeps a bar inside one pattern from splitting its
                    // anchors.
                    anchored += (anchored.empty() ? "" : "|") + ("^(?:" + pattern + ")$");
                }
                out.AddMember("pattern", text(anchored, d), a);
            }
            break;
        }
        default:
            // Records the failure but does not stop; the empty schema returned then accepts every
            // value.
            ADD_FAILURE() << "no JSON Schema form for " << item.type();
    }
    return out;
}

// Loading and validating count as one verdict: an Exception while loading means rejected, just
// like a false result from validate. Other exception types pass through and fail the test.
bool documentVerdict(const std::shared_ptr<const DocumentDataSchema>& schema, const std::string& json) {
    DocumentData data(schema, nullptr);
    try {
        data.loadJson(json);
    } catch (const Exception&) {
        return false;
    }
    // The callback takes and drops whatever is reported; only the overall result is compared.
    return data.validate([](auto&&...) {});
}

// Text that does not parse is invalid here, matching a failed load on the other side.
bool jsonSchemaVerdict(const rapidjson::SchemaDocument& schema, const std::string& json) {
    rapidjson::Document document;
    document.Parse(json.c_str());
    if (document.HasParseError()) {
        return false;
    }
    // A validator keeps its state after a run, so each document gets a new one. Accept returns
    // false once the validator rejects an event.
    rapidjson::SchemaValidator validator(schema);
    return document.Accept(validator);
}

// The schema is the text inside the root element, which schemaFromXml adds.
struct Case {
    const char* schema;
    std::vector<const char*> documents;
};

TEST(DifferentialValidation, AgreesWithJsonSchema) {
    // Many documents sit on or just past a limit: age 150 is allowed but 151 is not, and three
    // persons fit where four do not.
    const Case cases[] = {
        {R"(<name type="string" minimum="2" maximum="5"><option name="minLength" value="2"/><option name="maxLength" value="5"/></name>)"
         R"(<age type="integer" minimum="0" maximum="150"/><ratio type="float" minimum="0" maximum="1" min_occurs="0"/>)"
         R"(<ok type="boolean" min_occurs="0"/>)",
         {R"({"name":"Ann","age":30})", R"({"name":"A","age":30})", R"({"name":"Annabel","age":30})",
          R"({"name":"Анна","age":30})", R"({"name":"Ann","age":-1})", R"({"name":"Ann","age":150})",
          R"({"name":"Ann","age":151})", R"({"name":"Ann"})", R"({"age":3})", R"({"name":"Ann","age":"3"})",
          R"({"name":"Ann","age":3,"ratio":0.5})", R"({"name":"Ann","age":3,"ratio":1.5})",
          R"({"name":"Ann","age":3,"ratio":1})", R"({"name":"Ann","age":3,"ok":true})",
          R"({"name":"Ann","age":3,"ok":1})", R"({"name":"Ann","age":3,"extra":1})",
          R"({"name":null,"age":3})", R"([])", R"({"name":"Ann","age":3.5})"}},
        {R"(<code type="string"><pattern>[0-9]{3}</pattern><pattern>[A-Z][a-z]+</pattern></code>)"
         R"(<kind type="string"><enum value="a"/><enum value="b"/></kind>)"
         R"(<level type="integer"><enum value="1"/><enum value="3"/></level>)",
         {R"({"code":"123","kind":"a","level":1})", R"({"code":"Abc","kind":"b","level":3})",
          R"({"code":"1234","kind":"a","level":1})", R"({"code":"x123","kind":"a","level":1})",
          R"({"code":"Ab1","kind":"a","level":1})", R"({"code":"123","kind":"c","level":1})",
          R"({"code":"123","kind":"a","level":2})", R"({"code":"","kind":"a","level":1})",
          R"({"code":"Яя","kind":"a","level":1})"}},
        {R"(<person type="all" max_occurs="3"><first type="string"/><middle type="string" min_occurs="0"/></person>)"
         R"(<tags type="string" min_occurs="1" max_occurs="*"/><box type="all" min_occurs="0"><n type="integer"/></box>)",
         {R"({"person":[{"first":"a"}],"tags":["x"]})", R"({"person":[],"tags":["x"]})",
          R"({"person":[{"first":"a"},{"first":"b"},{"first":"c"}],"tags":["x","y"]})",
          R"({"person":[{"first":"a"},{"first":"b"},{"first":"c"},{"first":"d"}],"tags":["x"]})",
          R"({"person":[{"middle":"m"}],"tags":["x"]})", R"({"person":[{"first":"a","x":1}],"tags":["x"]})",
          R"({"person":[{"first":"a"}],"tags":[]})", R"({"person":[{"first":"a"}],"tags":["x",1]})",
          R"({"person":[{"first":"a"}],"tags":["x"],"box":{"n":1}})",
          R"({"person":[{"first":"a"}],"tags":["x"],"box":{}})", R"({"person":[{"first":"a"}]})"}},
    };
    for (const auto& c : cases) {
        const auto schema = schemaFromXml(c.schema);
        rapidjson::Document jsonSchema;
        // The root is translated as a single object, without its occurrence limits. The temporary
        // tree is built in the allocator of the document that then receives the copy.
        jsonSchema.CopyFrom(itemSchema(*schema->root(), jsonSchema), jsonSchema.GetAllocator());
        const rapidjson::SchemaDocument compiled(jsonSchema);
        int valid = 0;
        for (const auto* json : c.documents) {
            const bool expected = jsonSchemaVerdict(compiled, json);
            // RapidJSON's verdict is the reference. A mismatch does not stop the loop, so one run
            // shows every disagreement.
            EXPECT_EQ(documentVerdict(schema, json), expected) << c.schema << "\n" << json;
            valid += expected ? 1 : 0;
        }
        // Each table has both verdicts, or it proves nothing.
        EXPECT_GT(valid, 0) << c.schema;
        EXPECT_LT(valid, static_cast<int>(c.documents.size())) << c.schema;
    }
}

}  // namespace
}  // namespace nuvex::orvo::workflow
