// The document data a save sends, made into the request's Struct straight
// from the document's value: the same Struct that reading the value's JSON
// text gives, and a refusal wherever that reading fails.
#include "document_struct.h"

#include "pbconvert/json.h"
#include "workflow/document/document_data.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace nuvex::orvo::client::core {
namespace {

namespace gp = google::protobuf;

// Map entries in key order, so that equal Structs give equal bytes.
std::string orderedBytes(const gp::Message& message) {
    // The nested Struct inside each value is covered too, since determinism holds for the whole
    // message written to this stream.
    std::string bytes;
    gp::io::StringOutputStream stream(&bytes);
    gp::io::CodedOutputStream out(&stream);
    // A Struct keeps its fields in a protobuf map, whose iteration order may differ between two
    // equal messages. The deterministic setting sorts the keys, without which the comparison could
    // fail by chance.
    out.SetSerializationDeterministic(true);
    message.SerializeToCodedStream(&out);
    // The string stream grows the string ahead of what is written. Trim gives the unused tail back
    // before the string is returned, so only message bytes are compared.
    out.Trim();
    return bytes;
}

// The length is passed and the characters are copied into the allocator, so a NUL inside the text
// survives and the source string may be a temporary.
rapidjson::Value text(const std::string& s, rapidjson::Document::AllocatorType& allocator) {
    return rapidjson::Value(s.data(), static_cast<rapidjson::SizeType>(s.size()), allocator);
}

// An object nested `depth` levels deep in all, the root counted.
rapidjson::Value nested(int depth, rapidjson::Document::AllocatorType& allocator) {
    rapidjson::Value value(rapidjson::kObjectType);
    // Starts at 1 because the innermost empty object is already one level: depth 34 wraps it 33
    // times.
    for (int level = 1; level < depth; ++level) {
        rapidjson::Value outer(rapidjson::kObjectType);
        // AddMember and the assignment below both move in RapidJSON: value is null after this line
        // and takes over outer's contents on the next.
        outer.AddMember("a", value, allocator);
        value = outer;
    }
    return value;
}

// {"a": [[...[inner]...]]} with `lists` lists.
rapidjson::Value inLists(int lists, rapidjson::Value inner, rapidjson::Document::AllocatorType& allocator) {
    // The root object is added after the loop and is not among the lists: 2 lists round 1 give
    // {"a": [[1]]}.
    for (int level = 0; level < lists; ++level) {
        rapidjson::Value outer(rapidjson::kArrayType);
        outer.PushBack(inner, allocator);
        inner = outer;
    }
    rapidjson::Value root(rapidjson::kObjectType);
    root.AddMember("a", inner, allocator);
    return root;
}

// Each row goes two ways, straight into a Struct and through JSON text. Both must succeed with
// equal bytes, or both must fail.
TEST(DocumentStruct, GivesWhatTheTextReadsInto) {
    rapidjson::Document doc;
    auto& a = doc.GetAllocator();
    // Elements of an initializer list are const and cannot be moved out, so each member is
    // deep-copied. AddMember does not look for an existing name, which lets one row hold the same
    // key twice.
    const auto object = [&](std::initializer_list<std::pair<const char*, rapidjson::Value>> members) {
        rapidjson::Value value(rapidjson::kObjectType);
        for (const auto& [name, member] : members) {
            rapidjson::Value copy(member, a);
            value.AddMember(text(name, a), copy, a);
        }
        return value;
    };
    const auto array = [&](std::initializer_list<rapidjson::Value> items) {
        rapidjson::Value value(rapidjson::kArrayType);
        for (const auto& item : items) value.PushBack(rapidjson::Value(item, a), a);
        return value;
    };
    using V = rapidjson::Value;
    struct Case {
        const char* what;
        rapidjson::Value value;
        bool converts;
    };
    // Depth below the root, by the count given further down: 34 objects make 33 * 3 = 99 and 35
    // make 102. A list row starts with 2 for the root's entry and its value, so 49 lists reach 2 +
    // 98 = 100; an object inside them adds one, and a 50th list makes 102.
    Case cases[] = {
        {"empty", object({}), true},
        {"scalars", object({{"n", V()}, {"t", V(true)}, {"f", V(false)}, {"s", text("текст", a)}}), true},
        {"integers",
         object({{"zero", V(0)},
                 {"negative", V(-17)},
                 {"int64 min", V(std::numeric_limits<std::int64_t>::min())},
                 {"uint64 max", V(std::numeric_limits<std::uint64_t>::max())},
                 {"2^53 + 1", V(std::int64_t{9007199254740993})},
                 {"unsigned", V(4294967295u)}}),
         true},
        {"doubles",
         object({{"tenth", V(0.1)},
                 {"sum", V(0.1 + 0.2)},
                 {"negative zero", V(-0.0)},
                 {"largest", V(std::numeric_limits<double>::max())},
                 {"smallest", V(std::numeric_limits<double>::denorm_min())},
                 {"whole", V(5.0)},
                 {"large", V(1e300)}}),
         true},
        {"strings",
         object({{"escapes", text(std::string("q\"b\\s/\b\f\n\r\t\x01", 13), a)},
                 {"nul", text(std::string("a\0b", 3), a)},
                 {"non-ASCII", text("Ё 中 \xF0\x9F\x98\x80 \xE2\x80\xA8", a)},
                 {"", text("empty key", a)}}),
         true},
        {"lists and objects",
         object({{"list", array({V(1), text("two", a), V(), array({}), object({{"x", V(3.5)}})})},
                 {"inner", object({{"deeper", object({{"k", array({V(true)})}})}})}}),
         true},
        {"a key twice", object({{"k", V(1)}, {"k", text("last", a)}}), false},
        // The reader's binary form takes 100 levels of messages: an object
        // inside an object is three more, a list inside a list two.
        {"34 objects", nested(34, a), true},
        {"35 objects", nested(35, a), false},
        {"49 lists round a number", inLists(49, V(1), a), true},
        {"49 lists round an object", inLists(49, V(rapidjson::kObjectType), a), false},
        {"50 lists", inLists(50, V(1), a), false},
        {"a string not UTF-8", object({{"s", text("\xC3\x28", a)}}), false},
        {"a key not UTF-8", object({{"\xFF", V(1)}}), false},
        {"a root list", array({V(1)}), false},
        {"not a number", object({{"x", V(std::nan(""))}}), false},
        {"infinite", object({{"x", V(std::numeric_limits<double>::infinity())}}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gp::Struct direct;
        // This way reports a refusal by returning false, while the text way below throws.
        const bool converted = aux::documentStruct(c.value, direct);
        EXPECT_EQ(converted, c.converts);
        gp::Struct read;
        bool readable = true;
        // Writing the text and reading it are both inside the try, so a failure in either counts
        // as unreadable. An exception of another type is not caught and fails the test.
        try {
            jsonToProtobuf3(workflow::documentJsonText(c.value), read);
        } catch (const std::system_error&) {
            readable = false;
        }
        // What converts, the text reads the same; what does not, the text
        // fails to read (and says why).
        EXPECT_EQ(readable, c.converts);
        if (converted && readable) {
            // Bytes are stricter than comparing numbers with ==: 0.0 and -0.0 are equal as doubles
            // but differ in their sign bit here.
            EXPECT_EQ(orderedBytes(direct), orderedBytes(read));
        }
    }
}

}  // namespace
}  // namespace nuvex::orvo::client::core
