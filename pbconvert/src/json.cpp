#include "pbconvert/json.h"

#include "utils/exception.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/stubs/common.h>
#include <google/protobuf/stubs/stringpiece.h>

#include <cstring>
#include <iterator>

namespace nuvex::orvo {

namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

// The library's status as "CODE_NAME: message".
template <class Status>
std::string statusText(const Status& status) {
    const std::string text = status.ToString();
    return text.substr(0, text.find(':')) + ": " + std::string(status.message());
}

// The printer writes a string field that is not UTF-8 as "" and still
// reports success; such a message is refused instead of losing the text.
// Returns the full name of the first such field, or null.
const FieldDescriptor* fieldWithInvalidUtf8(const Message& message) {
    const auto* reflection = message.GetReflection();
    std::vector<const FieldDescriptor*> fields;
    reflection->ListFields(message, &fields);
    std::string scratch;
    for (const FieldDescriptor* field : fields) {
        if (field->type() == FieldDescriptor::TYPE_STRING) {
            const int count = field->is_repeated() ? reflection->FieldSize(message, field) : 1;
            for (int i = 0; i < count; ++i) {
                const std::string& text =
                    field->is_repeated() ? reflection->GetRepeatedStringReference(message, field, i, &scratch)
                                         : reflection->GetStringReference(message, field, &scratch);
                if (!google::protobuf::internal::IsStructurallyValidUTF8(text)) return field;
            }
        } else if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
            const int count = field->is_repeated() ? reflection->FieldSize(message, field) : 1;
            for (int i = 0; i < count; ++i) {
                const Message& inner = field->is_repeated()
                                           ? reflection->GetRepeatedMessage(message, field, i)
                                           : reflection->GetMessage(message, field);
                if (const FieldDescriptor* bad = fieldWithInvalidUtf8(inner)) return bad;
            }
        }
    }
    return nullptr;
}

// The common step of every reading overload. It bears the public name so
// that the throw location reads jsonToProtobuf3.
void jsonToProtobuf3(const char* data, std::size_t size, Message& message, const JsonParseOptions& options) {
    const auto status = google::protobuf::util::JsonStringToMessage(google::protobuf::StringPiece(data, size),
                                                                    &message, options);
    if (!status.ok()) {
        ORVO_THROW(Exception(PbConvertError::JsonParsing) << TagErrorDetails(statusText(status)));
    }
}

// The stream overload's private copy of the text is overwritten before it is
// freed: request bodies read through it may carry secrets.
struct WipedString {
    std::string text;
    ~WipedString() { explicit_bzero(text.data(), text.size()); }
};

}  // namespace

std::string protobuf3ToJson(const Message& message) {
    if (const FieldDescriptor* field = fieldWithInvalidUtf8(message)) {
        ORVO_THROW(Exception(PbConvertError::ProtobufParsing)
                   << TagErrorDetails("field " + field->full_name() + " holds text that is not UTF-8"));
    }
    google::protobuf::util::JsonPrintOptions options;
    options.add_whitespace = false;
    options.always_print_primitive_fields = true;
    options.always_print_enums_as_ints = false;
    options.preserve_proto_field_names = true;
    std::string json;
    const auto status = google::protobuf::util::MessageToJsonString(message, &json, options);
    if (!status.ok()) {
        ORVO_THROW(Exception(PbConvertError::ProtobufParsing) << TagErrorDetails(statusText(status)));
    }
    return json;
}

void jsonToProtobuf3(std::istream& in, Message& message, bool ignoreUnknownFields) {
    WipedString buffer;
    buffer.text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    JsonParseOptions options;
    options.ignore_unknown_fields = ignoreUnknownFields;
    options.case_insensitive_enum_parsing = false;
    jsonToProtobuf3(buffer.text.data(), buffer.text.size(), message, options);
}

void jsonToProtobuf3(const std::string& json, Message& message, const JsonParseOptions& options) {
    jsonToProtobuf3(json.data(), json.size(), message, options);
}

void jsonToProtobuf3(const std::vector<char>& json, Message& message, const JsonParseOptions& options) {
    jsonToProtobuf3(json.data(), json.size(), message, options);
}

}  // namespace nuvex::orvo
