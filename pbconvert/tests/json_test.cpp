/*
 * Checks the conversion between protobuf messages and JSON text in both directions, through
 * protobuf3ToJson, the string, vector and stream forms of jsonToProtobuf3, and structToJson. The
 * shared samples go out to JSON and back, while hand-written texts pin down the accepted
 * spellings, the refusals and the exact error details. Faults in JSON input are expected as
 * JsonParsing errors and text that cannot be printed as ProtobufParsing errors, both with their
 * explanation attached as TagErrorDetails. The last part holds structToJson to the output of
 * protobuf3ToJson, which serves there as the reference for text and failures alike.
 */
#include "pbconvert/json.h"

#include "json_compare.h"
#include "sample_messages.h"

#include "orvo/client/core/interface/idl/event_service.pb.h"
#include "orvo/client/core/interface/idl/settings_service.pb.h"
#include "orvo/services/data/interface/idl/data.pb.h"
#include "orvo/services/workflow/interface/idl/workflow.pb.h"
#include "testing/error_matchers.h"
#include "utils/errors/pbconvert.h"
#include "utils/exception.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace nuvex::orvo {
namespace {

namespace core = client::core::proto;
namespace data = service::data::proto;
namespace wf = service::workflow::proto;
using google::protobuf::Message;
using google::protobuf::util::MessageDifferencer;
using testing::ThrowsError;

TEST(JsonMapping, SamplesSurviveBothWays) {
    for (const auto& sample : testing::sampleMessages()) {
        SCOPED_TRACE(sample.name);
        const std::string json = protobuf3ToJson(*sample.message);
        std::unique_ptr<Message> back(sample.message->New());
        jsonToProtobuf3(json, *back);
        EXPECT_TRUE(MessageDifferencer::Equals(*sample.message, *back)) << json;
        // Printing the reread message once more checks the text as well as the message: a second
        // pass must give the same JSON as the first.
        EXPECT_TRUE(testing::sameJson(protobuf3ToJson(*back), json));
    }
}

TEST(JsonMapping, PrintsCompactWithSchemaNames) {
    // Three members of the expected text are not set here: cert, save_container_pin and
    // cert_download_error print with their defaults. The PIN and prov_type appear because they are
    // set; the expected text for an otherwise empty key further down leaves them out.
    core::PrivateKeyInfo key;
    key.set_container_pin("1234");
    key.set_prov_type(75);
    const std::string json = protobuf3ToJson(key);
    // None of the values set above holds a blank, so a blank found in the text could come only
    // from formatting.
    EXPECT_EQ(json.find_first_of(" \n\t"), std::string::npos) << json;
    EXPECT_TRUE(testing::sameJson(json, R"({"cert":"","container_pin":"1234","save_container_pin":false,)"
                                        R"("prov_type":75,"cert_download_error":false})"));
}

// Every overload reads both the schema names and the lowerCamelCase names,
// enumerators by name or number, 64-bit integers as strings or numbers.
TEST(JsonMapping, AcceptedForms) {
    // The text mixes both spellings on purpose of one parse: workflowType and integerValue in
    // lowerCamelCase, integer_value as in the schema. The 64-bit value comes once as the string
    // "-12" and once as the number 7.
    const char* json =
        R"({"workflowType":"t","events":[{"id":"e","integer_value":"-12"},{"id":"f","integerValue":7}]})";
    wf::CreateWorkflowRequest fromString, fromVector, fromStream;
    jsonToProtobuf3(std::string(json), fromString);
    const std::string text(json);
    jsonToProtobuf3(std::vector<char>(text.begin(), text.end()), fromVector);
    std::istringstream in(text);
    // The false refuses unknown members; the parse still succeeds because both spellings count as
    // known names.
    jsonToProtobuf3(in, fromStream, false);
    ASSERT_EQ(fromString.events_size(), 2);
    EXPECT_EQ(fromString.workflow_type(), "t");
    EXPECT_EQ(fromString.events(0).integer_value(), -12);
    EXPECT_EQ(fromString.events(1).integer_value(), 7);
    EXPECT_TRUE(MessageDifferencer::Equals(fromString, fromVector));
    EXPECT_TRUE(MessageDifferencer::Equals(fromString, fromStream));

    core::Event event;
    jsonToProtobuf3(std::string(R"({"type":2})"), event);
    EXPECT_EQ(event.type(), core::Event::WORKFLOW_LOGGER);
}

// The stream overload parses what remains of the stream and lets unknown
// members pass only when asked; the string overload passes the caller's
// options through.
TEST(JsonMapping, OptionsReachTheParser) {
    const std::string unknown = R"({"server_url":"u","added_later":{"x":[1]}})";
    // Parsing consumes a stream, so each attempt gets its own copy of the text.
    std::istringstream strict(unknown), lenient(unknown), prefixed("garbage" + unknown);
    core::GlobalSettings settings;
    EXPECT_THAT([&] { jsonToProtobuf3(strict, settings, false); },
                ThrowsError(pbConvertCategory(), PbConvertError::JsonParsing));
    jsonToProtobuf3(lenient, settings, true);
    EXPECT_EQ(settings.server_url(), "u");
    // "garbage" has seven characters, so the stream now stands at the opening brace. A parser that
    // went back to the start would fail on the prefix.
    prefixed.ignore(7);
    // Without this the "u" left by the previous parse could satisfy the check below.
    settings.Clear();
    jsonToProtobuf3(prefixed, settings, true);
    EXPECT_EQ(settings.server_url(), "u");

    JsonParseOptions options;
    options.ignore_unknown_fields = true;
    settings.Clear();
    jsonToProtobuf3(unknown, settings, options);
    EXPECT_EQ(settings.server_url(), "u");

    // Fresh options drop ignore_unknown_fields, leaving the enum switch as the one change from the
    // defaults. The same kind of lower-case name is refused under strict reading in
    // BadInputsFailWithCode11.
    options = JsonParseOptions();
    options.case_insensitive_enum_parsing = true;
    core::Event event;
    jsonToProtobuf3(std::string(R"({"type":"server_token_changed"})"), event, options);
    EXPECT_EQ(event.type(), core::Event::SERVER_TOKEN_CHANGED);
}

// One refused text with the message type it is aimed at. The factory gives each case a new, empty
// target.
struct BadInput {
    const char* name;
    const char* json;
    std::function<std::unique_ptr<Message>()> make;
};

// Hides the concrete message type behind a common factory signature, so that a single table can
// mix requests of different types.
template <class M>
std::function<std::unique_ptr<Message>()> as() {
    return [] { return std::make_unique<M>(); };
}

// Strict reading refuses each of these with code 11, the library's status
// text as details, and leaves the target message as it was.
TEST(JsonMapping, BadInputsFailWithCode11) {
    // The numeric cases sit just outside their ranges: 9223372036854775808 is one more than the
    // largest int64, and 4294967296 one more than the largest uint32. In the surrogate case the
    // raw literal passes the six characters of a JSON escape to the parser, whereas the UTF-8 case
    // carries a real 0xff byte.
    const BadInput cases[] = {
        {"empty text", "", as<wf::CreateWorkflowRequest>()},
        {"blanks only", " \n\t", as<wf::CreateWorkflowRequest>()},
        {"unterminated object", "{", as<wf::CreateWorkflowRequest>()},
        {"array at the top", "[]", as<wf::CreateWorkflowRequest>()},
        {"null at the top", "null", as<wf::CreateWorkflowRequest>()},
        {"trailing text", "{} x", as<wf::CreateWorkflowRequest>()},
        {"two objects", "{}{}", as<wf::CreateWorkflowRequest>()},
        {"number for a string", R"({"workflow_type":5})", as<wf::CreateWorkflowRequest>()},
        {"unknown member", R"({"workflow_type":"t","x":1})", as<wf::CreateWorkflowRequest>()},
        {"array for a Struct", R"({"events":[{"json_value":[1]}]})", as<wf::CreateWorkflowRequest>()},
        {"scalar for a Struct", R"({"document_data":"{}"})", as<wf::ValidateDocumentDataRequest>()},
        {"int64 overflow", R"({"events":[{"integer_value":"9223372036854775808"}]})",
         as<wf::CreateWorkflowRequest>()},
        {"fraction for an integer", R"({"events":[{"integer_value":1.5}]})", as<wf::CreateWorkflowRequest>()},
        {"negative unsigned", R"({"prov_type":-1})", as<core::PrivateKeyInfo>()},
        {"uint32 overflow", R"({"prov_type":4294967296})", as<core::PrivateKeyInfo>()},
        {"number for a bool", R"({"save_pk_pin":1})", as<core::PrivateKeyInfo>()},
        {"bytes not Base64", R"({"cert":"!!"})", as<core::PrivateKeyInfo>()},
        {"lone surrogate", R"({"workflow_type":"\ud800"})", as<wf::CreateWorkflowRequest>()},
        {"text not UTF-8", "{\"workflow_type\":\"\xff\"}", as<wf::CreateWorkflowRequest>()},
        {"unknown enumerator", R"({"type":"NOPE"})", as<core::Event>()},
        {"enumerator in lower case", R"({"type":"workflow_logger"})", as<core::Event>()},
        {"lower-case clause", R"({"filter":{"document_data":[{"clause":"in_range"}]}})",
         as<data::GetWorkflowViewsRequest>()},
        {"both oneof members", R"({"message_file_id":"a","message_content":"b"})",
         as<wf::SendWorkflowRequest>()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto message = c.make();
        // The target is new, so this is the empty serialization. In the "unknown member" case the
        // valid "workflow_type":"t" stands before the faulty member, and even that value must not
        // remain in the message.
        const std::string before = message->SerializeAsString();
        EXPECT_THAT([&] { jsonToProtobuf3(std::string(c.json), *message); },
                    ThrowsError(pbConvertCategory(), PbConvertError::JsonParsing));
        // The matcher above does not hand back the exception, so the same text is parsed again to
        // look at its parts. A call that does not throw would skip the checks in the handler, but
        // the matcher has already covered that outcome.
        try {
            jsonToProtobuf3(std::string(c.json), *message);
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "JSON parsing problem");
            EXPECT_NE(std::string(throwFunction(e)).find("jsonToProtobuf3"), std::string::npos);
            const std::string* details = errorInfo<TagErrorDetails>(e);
            ASSERT_NE(details, nullptr);
            // rfind with position 0 can match only at the start, which makes this a prefix test.
            EXPECT_EQ(details->rfind("INVALID_ARGUMENT: ", 0), 0u) << *details;
        }
        EXPECT_EQ(message->SerializeAsString(), before);
    }
}

TEST(JsonMapping, FaultTextsNameKindAndPlaceButNoInput) {
    // The marker s3cr3t stands for input that must not show up in an error. Offsets count bytes of
    // the whole text from zero: in the first case the 15 characters of the quoted name follow the
    // brace, the colon is at 16, the quoted value fills 17 to 30, a space is at 31, and the stray
    // x is at 32. For the texts that stop short, the offset equals the length, 65 and 23.
    const struct {
        const char* name;
        std::string json;
        std::function<std::unique_ptr<Message>()> make;
        // The exact status text expected, or null where only the general checks on code, marker
        // and line breaks apply.
        const char* details;
    } cases[] = {
        {"syntax, early", R"({"workflow_type":"s3cr3t-value" x})", as<wf::CreateWorkflowRequest>(),
         "INVALID_ARGUMENT: Expected , or } after key:value pair. at offset 32"},
        {"syntax, late", R"({"workflow_type":"s3cr3t-value-that-runs-long", "events": [}, "x": "s3cr3t"})",
         as<wf::CreateWorkflowRequest>(), "INVALID_ARGUMENT: Unexpected token. at offset 59"},
        // The parser tells a text that stops short from what it had left of
        // it: the offset is still of the whole text.
        {"syntax, cut short",
         "{\"workflow_type\": \"signing\", \"events\": [{\"id\": \"fill\",\n \"x\": {}}]",
         as<wf::CreateWorkflowRequest>(),
         "INVALID_ARGUMENT: Unexpected end of string. Expected , or } after key:value pair. at offset 65"},
        {"syntax, cut in a string", R"({"workflow_type": "sign)", as<wf::CreateWorkflowRequest>(),
         "INVALID_ARGUMENT: Closing quote expected in string. at offset 23"},
        {"value", R"({"workflow_type":"t","events":[{"integer_value":"s3cr3t"}]})",
         as<wf::CreateWorkflowRequest>(),
         "INVALID_ARGUMENT: (events[0].integer_value): invalid value for type TYPE_INT64: wanted an integer "
         "(int64), as a number or a decimal string"},
        {"unknown member made like a field name, named", R"({"workflow_type":"t","worklfow_id":1})",
         as<wf::CreateWorkflowRequest>(), "INVALID_ARGUMENT: member \"worklfow_id\": Cannot find field."},
        {"unknown member made like no field name", R"({"workflow_type":"t","s3cr3t value":1})",
         as<wf::CreateWorkflowRequest>(), "INVALID_ARGUMENT: a member: Cannot find field."},
        {"unknown member, nested", R"({"settings":{"server_url":"u","nope":1}})",
         as<core::SetGlobalSettingsRequest>(),
         "INVALID_ARGUMENT: (settings) member \"nope\": Cannot find field."},
        {"text for a number", R"({"settings":{"server_url":5}})", as<core::SetGlobalSettingsRequest>(),
         "INVALID_ARGUMENT: (settings.server_url): invalid value for type TYPE_STRING: wanted a string"},
        {"bytes not Base64", R"({"settings":{"person_private_key":{"cert":"s3cr3t!"}}})",
         as<core::SetPersonalSettingsRequest>(),
         "INVALID_ARGUMENT: (settings.person_private_key.cert): invalid value for type TYPE_BYTES: wanted "
         "Base64 text (bytes)"},
        {"bytes as a number", R"({"settings":{"person_private_key":{"cert":5}}})",
         as<core::SetPersonalSettingsRequest>(),
         "INVALID_ARGUMENT: (settings.person_private_key.cert): invalid value for type TYPE_BYTES: wanted "
         "Base64 text (bytes)"},
        {"a number for a message", R"({"settings":5})", as<core::SetGlobalSettingsRequest>(),
         "INVALID_ARGUMENT: (settings): invalid value for type "
         "type.googleapis.com/nuvex.orvo.client.core.proto.GlobalSettings: wanted an object "
         "(GlobalSettings)"},
        {"a string for a flag", R"({"settings":{"server_http_settings":{"use_proxy":"s3cr3t"}}})",
         as<core::SetGlobalSettingsRequest>(),
         "INVALID_ARGUMENT: (settings.server_http_settings.use_proxy): invalid value for type TYPE_BOOL: "
         "wanted "
         "true or false"},
        {"not UTF-8", "{\"workflow_type\":\"s3cr3t\xff\"}", as<wf::CreateWorkflowRequest>(), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto message = c.make();
        try {
            jsonToProtobuf3(c.json, *message);
            // This records a failure without throwing, so the handler below does not mistake it
            // for a refusal.
            ADD_FAILURE() << "accepted";
        } catch (const Exception& e) {
            EXPECT_EQ(e.code().value(), 11);
            const std::string* details = errorInfo<TagErrorDetails>(e);
            ASSERT_NE(details, nullptr);
            EXPECT_EQ(details->find("s3cr3t"), std::string::npos) << *details;
            // The details must fit on one line even when the input does not, as in "syntax, cut
            // short", whose text has a line break in the middle.
            EXPECT_EQ(details->find('\n'), std::string::npos) << *details;
            if (c.details) {
                EXPECT_EQ(*details, c.details);
            }
        }
    }
}

TEST(JsonMapping, NestingPastOneHundredIsRefusedBeforeConversion) {
    // Structs nested 30,000 deep took the library most of a minute.
    auto nested = [](int depth) {
        // This opening is 25 characters long and each Struct adds the five characters of {"a": to
        // it. The expected offset below is worked out from these two lengths, so changing either
        // literal means changing that sum.
        std::string json = R"({"events":[{"json_value":)";
        for (int i = 0; i < depth; ++i) json += R"({"a":)";
        json += "1";
        for (int i = 0; i < depth; ++i) json += "}";
        return json + "}]}";
    };
    wf::CreateWorkflowRequest fits;
    // Ten Structs on top of the three outer levels make 13, well within the limit.
    EXPECT_NO_THROW(jsonToProtobuf3(nested(10), fits));
    // The request, its event list and the event take three levels: 98
    // Structs make 101.
    for (int depth : {98, 30000}) {
        SCOPED_TRACE(depth);
        wf::CreateWorkflowRequest message;
        try {
            jsonToProtobuf3(nested(depth), message);
            ADD_FAILURE() << "accepted";
        } catch (const Exception& e) {
            EXPECT_EQ(e.code().value(), 11);
            ASSERT_NE(errorInfo<TagErrorDetails>(e), nullptr);
            // Struct n opens level 3 + n, so the 98th brace is the first past 100. 97 Structs
            // stand before it, which puts it at 25 + 97 * 5 = 510. The text with 30,000 levels
            // must report the same place, since its first excess brace is the same one.
            EXPECT_EQ(
                *errorInfo<TagErrorDetails>(e),
                "INVALID_ARGUMENT: nested deeper than 100 levels at offset " + std::to_string(25 + 97 * 5));
        }
    }
    // Brackets inside texts, in either quote, are no nesting.
    wf::CreateWorkflowRequest quoted;
    // The value is 200 brackets and then an escaped quote, so the depth count has to follow
    // escapes as well as quotes to find where the text ends.
    EXPECT_NO_THROW(jsonToProtobuf3(R"({"workflow_type":")" + std::string(200, '[') + R"(\""})", quoted));
    // The same holds for a text in single quotes, which the parser accepts although standard JSON
    // does not have them.
    EXPECT_NO_THROW(jsonToProtobuf3("{'workflow_type':'" + std::string(200, '{') + "'}", quoted));
}

TEST(JsonMapping, EmptyStreamFails) {
    // Nothing to read is a fault and not an empty message, even with unknown members allowed; the
    // string form treats "" the same way.
    std::istringstream in;
    core::GlobalSettings settings;
    EXPECT_THAT([&] { jsonToProtobuf3(in, settings, true); },
                ThrowsError(pbConvertCategory(), PbConvertError::JsonParsing));
}

// The library would print such text as "" and report success.
TEST(JsonMapping, TextThatIsNotUtf8IsRefusedNotDropped) {
    wf::ValidateDocumentDataResponse reply;
    // An empty first entry puts the faulty text in the second, so the search has to go past the
    // first element and down into its nested error.
    reply.add_validation_errors();
    // 0xd0 opens a two-byte sequence in UTF-8, and here the string ends before the second byte.
    reply.add_validation_errors()->mutable_error()->set_message("ok \xd0");
    EXPECT_THAT([&] { protobuf3ToJson(reply); },
                ThrowsError(pbConvertCategory(), PbConvertError::ProtobufParsing));
    try {
        protobuf3ToJson(reply);
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Protobuff parsing problem");
        ASSERT_NE(errorInfo<TagErrorDetails>(e), nullptr);
        // The details name the field by its full schema name, which tells the caller where the
        // text sits in a large reply.
        EXPECT_NE(errorInfo<TagErrorDetails>(e)->find("nuvex.orvo.service.workflow.proto.Error.message"),
                  std::string::npos);
    }

    wf::WorkflowEvent event;  // a Struct key, reached through the map entries
    (*event.mutable_json_value()->mutable_fields())["\xc3"].set_bool_value(true);
    EXPECT_THAT([&] { protobuf3ToJson(event); },
                ThrowsError(pbConvertCategory(), PbConvertError::ProtobufParsing));

    data::GetWorkflowViewsRequest request;  // repeated strings
    request.mutable_filter()->add_workflow_types("ok");
    // 0x80 is a continuation byte with nothing before it to continue. The valid "ok" comes first,
    // so checking just the first element would miss it.
    request.mutable_filter()->add_workflow_types("\x80");
    EXPECT_THAT([&] { protobuf3ToJson(request); },
                ThrowsError(pbConvertCategory(), PbConvertError::ProtobufParsing));

    core::PrivateKeyInfo key;  // bytes may hold anything
    // Base64 regroups the 16 bits of ff fe into sixes: 111111, 111111 and 1110 padded to 111000,
    // that is 63, 63 and 56, giving "//4" and one "=" as padding.
    key.set_cert("\xff\xfe");
    EXPECT_TRUE(testing::sameJson(
        protobuf3ToJson(key), R"({"cert":"//4=","save_container_pin":false,"cert_download_error":false})"));
}

TEST(JsonMapping, RawJsonStringOptionIsRegistered) {
    // The generated pool knows an extension only if the generated code of its schema file is
    // linked into the program, so a null here can mean a missing dependency as well as a changed
    // name.
    const auto* option = google::protobuf::DescriptorPool::generated_pool()->FindExtensionByName(
        "nuvex.orvo.pbconvert.raw_json_string");
    ASSERT_NE(option, nullptr);
    // Compiled schemas store an option under its number, so a change of number would cut existing
    // descriptors off from it.
    EXPECT_EQ(option->number(), 51000);
    EXPECT_EQ(option->type(), google::protobuf::FieldDescriptor::TYPE_BOOL);
    EXPECT_EQ(option->containing_type()->full_name(), "google.protobuf.FieldOptions");
    EXPECT_EQ(option->file()->name(), "orvo/pbconvert/idl/options.proto");
    // Comparing with a std::string compares the characters and not two pointers.
    EXPECT_EQ(pbconvertErrorCategory().name(), std::string("pbconvert"));
}

}  // namespace
}  // namespace nuvex::orvo

namespace nuvex::orvo {
namespace {

using google::protobuf::Struct;
using google::protobuf::Value;

// Encodes one code point as UTF-8 without checking it, so the caller must keep out surrogates and
// values above 0x10ffff. The size of the value picks one to four bytes.
std::string utf8Of(std::uint32_t c) {
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        // The lead byte takes the bits above the low six and the second byte takes the rest: 0x418
        // becomes d0 98.
        s += static_cast<char>(0xc0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        // Three bytes carry 4, 6 and 6 bits: 0x20ac becomes e2 82 ac.
        s += static_cast<char>(0xe0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        s += static_cast<char>(0x80 | (c & 0x3f));
    } else {
        // Four bytes carry 3, 6, 6 and 6 bits: 0x1f600 becomes f0 9f 98 80.
        s += static_cast<char>(0xf0 | (c >> 18));
        s += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        s += static_cast<char>(0x80 | (c & 0x3f));
    }
    return s;
}

// A Struct whose value sits `depth` objects or lists deep, the root counted.
Struct nestedStruct(int depth, bool lists) {
    // The root is level 1, so depth 1 gives {"a":1} and the loop adds a level for each step beyond
    // it. Depth 3 gives {"a":{"a":{"a":1}}} with objects and {"a":[[1]]} with lists.
    Struct root;
    Value* value = &(*root.mutable_fields())["a"];
    for (int level = 1; level < depth; ++level)
        value = lists ? value->mutable_list_value()->add_values()
                      : &(*value->mutable_struct_value()->mutable_fields())["a"];
    value->set_number_value(1);
    return root;
}

// The Struct writer gives the printer's text byte for byte, or the
// printer's own failure.
TEST(JsonMapping, StructsAreWrittenAsThePrinterWritesThem) {
    std::vector<std::pair<std::string, Struct>> cases;
    // The filler runs at once, before add returns. That is why the loop below can capture its
    // strings by reference and clear them right afterwards.
    const auto add = [&](std::string what, const std::function<void(Struct&)>& fill) {
        Struct s;
        fill(s);
        cases.emplace_back(std::move(what), std::move(s));
    };
    // Every code point, in a value and in keys, a few hundred to a string.
    std::string all, key;
    for (std::uint32_t c = 0; c < 0x110000; ++c) {
        // Surrogates have no valid UTF-8 form and are tested separately below. The skip also
        // passes over 0xdfff, where a batch would have ended, so 0xd000 to 0xd7ff is carried into
        // the batch that closes at 0xefff.
        if (c >= 0xd800 && c < 0xe000) continue;
        all += utf8Of(c);
        // Keys take the first 256 code points of each block of 4096, while the value takes the
        // whole block. The first key therefore holds the control characters, the quote and the
        // backslash.
        if (c % 4096 < 256) key += utf8Of(c);
        if (c % 4096 == 4095 || c == 0x10ffff) {
            add("code points to " + std::to_string(c), [&](Struct& s) {
                (*s.mutable_fields())["v"].set_string_value(all);
                (*s.mutable_fields())[key].set_bool_value(true);
            });
            all.clear();
            key.clear();
        }
    }
    // Doubles whose text is easy to get wrong: a negative zero, a sum that needs 17 digits,
    // magnitudes from plain to exponent notation, and the ends of the range. 9007199254740993.0 is
    // 2^53 + 1, which no double holds, so the value stored is 9007199254740992.
    const double numbers[] = {0.0,
                              -0.0,
                              5.0,
                              -12.5,
                              0.1,
                              0.1 + 0.2,
                              1e15,
                              1e16,
                              1e17,
                              1e20,
                              1e21,
                              1e-5,
                              1e-7,
                              1.5e300,
                              123456789012345678.0,
                              9007199254740993.0,
                              std::numeric_limits<double>::max(),
                              std::numeric_limits<double>::denorm_min(),
                              std::numeric_limits<double>::min()};
    add("numbers", [&](Struct& s) {
        int i = 0;
        // The running index gives every number its own member, for example n2 for 5.0, so a
        // difference in the text points to one value.
        for (double d : numbers) (*s.mutable_fields())["n" + std::to_string(i++)].set_number_value(d);
    });
    add("empty", [](Struct&) {});
    add("kinds", [](Struct& s) {
        auto& f = *s.mutable_fields();
        f["null"].set_null_value(google::protobuf::NULL_VALUE);
        f["true"].set_bool_value(true);
        f["false"].set_bool_value(false);
        // Calling the mutable accessor is enough to select the kind, so this is an empty list and
        // not a value of no kind.
        f["empty list"].mutable_list_value();
        f["empty object"].mutable_struct_value();
        auto* list = f["list"].mutable_list_value();
        list->add_values()->set_string_value("x");
        (*list->add_values()->mutable_struct_value()->mutable_fields())["y"].set_number_value(2);
        list->add_values()->mutable_list_value()->add_values()->set_null_value(google::protobuf::NULL_VALUE);
    });
    // Indexing the map inserts a Value with nothing set in it. Plain JSON has no counterpart for
    // that, so whatever the printer does with it decides the expected result.
    add("a value of no kind", [](Struct& s) {
        (*s.mutable_fields())["none"];
        (*s.mutable_fields())["some"].set_bool_value(true);
    });
    add("a list item of no kind", [](Struct& s) {
        auto* list = (*s.mutable_fields())["l"].mutable_list_value();
        // The same gap inside a list, followed by a valid item to show how the writer goes on
        // after it.
        list->add_values();
        list->add_values()->set_bool_value(true);
    });
    // JSON numbers have no form for NaN or the infinities.
    for (double d :
         {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()})
        add("not finite", [&](Struct& s) { (*s.mutable_fields())["x"].set_number_value(d); });
    // 0xc3 calls for a continuation byte, but 0x28 is an ordinary parenthesis.
    add("not UTF-8", [](Struct& s) { (*s.mutable_fields())["x"].set_string_value("\xC3\x28"); });
    // These three bytes would decode to 0xd800, a surrogate, which UTF-8 rules out although the
    // bit pattern looks regular.
    add("a surrogate", [](Struct& s) { (*s.mutable_fields())["x"].set_string_value("\xED\xA0\x80"); });
    add("a key not UTF-8", [](Struct& s) { (*s.mutable_fields())["\xFF"].set_bool_value(true); });
    // Both shapes are tried on either side of 20 and of 32 levels. The test does not say which
    // depths are accepted, just that the two functions agree at each of them.
    for (int depth : {19, 20, 21, 31, 32, 33, 34})
        for (bool lists : {false, true})
            cases.emplace_back((lists ? "lists " : "objects ") + std::to_string(depth),
                               nestedStruct(depth, lists));

    for (const auto& [what, message] : cases) {
        SCOPED_TRACE(what);
        // A call that throws leaves its text empty, and one that succeeds leaves its failure
        // empty. If just one of the two functions fails, the comparison of failures shows it.
        std::string printed, printFailure, written, writeFailure;
        try {
            printed = protobuf3ToJson(message);
        } catch (const std::system_error& e) {
            printFailure = e.what();
        }
        try {
            written = structToJson(message);
        } catch (const std::system_error& e) {
            writeFailure = e.what();
        }
        // The strings are compared directly and not with sameJson, so a difference in spacing,
        // escapes or number format counts as a failure.
        EXPECT_EQ(written, printed);
        EXPECT_EQ(writeFailure, printFailure);
    }
}

}  // namespace
}  // namespace nuvex::orvo
