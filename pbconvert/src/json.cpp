#include "pbconvert/json.h"

#include "utils/exception.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/stubs/common.h>
#include <google/protobuf/stubs/stringpiece.h>
#include <google/protobuf/stubs/strutil.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string_view>

namespace nuvex::orvo {

namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

// Nesting is refused beyond the depth at which protobuf's own binary and
// text parsers stop; the library's JSON reader takes time that grows with
// the square of the depth of nested Structs long before its own limit.
constexpr int kMaxDepth = 100;

// "CODE_NAME" of a status.
template <class Status>
std::string statusCode(const Status& status) {
    const std::string text = status.ToString();
    return text.substr(0, text.find(':'));
}

// The field path of a conversion error with every map key (and so every
// key of a Struct) replaced by "*": keys are the input's, not the schema's.
std::string withoutKeys(std::string_view path) {
    std::string out;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] != '[') {
            out += path[i];
            continue;
        }
        const std::size_t close = path.find(']', i);
        const std::string_view inside =
            path.substr(i + 1, (close == std::string_view::npos ? path.size() : close) - i - 1);
        const bool index =
            !inside.empty() && inside.find_first_not_of("0123456789") == std::string_view::npos;
        out += "[";
        out += index ? std::string(inside) : std::string("*");
        out += "]";
        if (close == std::string_view::npos) break;
        i = close;
    }
    return out;
}

// Whether `name` is made like a field name of the schemas: a letter or "_"
// and then letters, digits and "_", at most 64 of them.
bool isFieldLikeName(std::string_view name) {
    constexpr std::size_t kMaxName = 64;
    if (name.empty() || name.size() > kMaxName) return false;
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (!letter(name.front())) return false;
    return std::all_of(name.begin(), name.end(), [&](char c) { return letter(c) || (c >= '0' && c <= '9'); });
}

// What a field of the library's type name `type` takes in JSON, as ": wanted
// ..." (nothing for a type it does not name so).
std::string wantedForm(std::string_view type) {
    static const std::pair<std::string_view, std::string_view> kForms[] = {
        {"TYPE_STRING", "a string"},
        {"TYPE_BYTES", "Base64 text (bytes)"},
        {"TYPE_BOOL", "true or false"},
        {"TYPE_INT32", "an integer (int32)"},
        {"TYPE_SINT32", "an integer (int32)"},
        {"TYPE_SFIXED32", "an integer (int32)"},
        {"TYPE_INT64", "an integer (int64), as a number or a decimal string"},
        {"TYPE_SINT64", "an integer (int64), as a number or a decimal string"},
        {"TYPE_SFIXED64", "an integer (int64), as a number or a decimal string"},
        {"TYPE_UINT32", "an integer from 0 (uint32)"},
        {"TYPE_FIXED32", "an integer from 0 (uint32)"},
        {"TYPE_UINT64", "an integer from 0 (uint64), as a number or a decimal string"},
        {"TYPE_FIXED64", "an integer from 0 (uint64), as a number or a decimal string"},
        {"TYPE_DOUBLE", "a number"},
        {"TYPE_FLOAT", "a number"},
        {"TYPE_ENUM", "the name of one of its values"},
    };
    for (const auto& [name, form] : kForms) {
        if (type == name) return ": wanted " + std::string(form);
    }
    if (type.starts_with("type.googleapis.com/")) {
        std::string_view message = type.substr(type.rfind('.') + 1);
        if (type.ends_with("google.protobuf.Struct")) return ": wanted an object";
        if (type.ends_with("google.protobuf.ListValue")) return ": wanted an array";
        return ": wanted an object (" + std::string(message) + ")";
    }
    return {};
}

// The library's message, which quotes the input (a window of up to 20 bytes
// each side of a syntax fault, the value and member name of a conversion
// fault), told as the kind of fault and where: the byte offset of a syntax
// fault, the schema's field path of a conversion fault. Nothing of the input
// is kept, since replies and settings carry secrets and errors get logged.
std::string faultText(std::string_view message, std::string_view input) {
    const std::size_t firstBreak = message.find('\n');
    std::string kind(message.substr(0, firstBreak));
    if (firstBreak != std::string_view::npos) {
        // "kind\nwindow\n    ^": the caret stands under the fault, and the
        // window starts 20 bytes before it unless the input starts later.
        constexpr std::size_t kWindow = 20;
        const std::size_t lastBreak = message.rfind('\n');
        const std::string_view caretLine = message.substr(lastBreak + 1);
        const std::size_t caret = caretLine.find('^');
        if (lastBreak > firstBreak && caret != std::string_view::npos) {
            const std::string_view window = message.substr(firstBreak + 1, lastBreak - firstBreak - 1);
            // The window is of the text the parser still held: the whole
            // input, or at its end only what it had not taken yet (a text
            // that stops short). An empty window: nothing was left.
            std::size_t start = std::string_view::npos;
            if (window.empty())
                start = input.size();
            else if (caret < kWindow && input.starts_with(window))
                start = 0;
            else if (caret < kWindow && input.ends_with(window))
                start = input.size() - window.size();
            else
                start = input.find(window);
            if (start != std::string_view::npos)
                kind += " at offset " + std::to_string(std::min(start + caret, input.size()));
        }
        return kind;
    }
    // "(path) name: message" for conversion faults, where the name of an
    // unknown member is the input's.
    std::string text;
    std::string_view rest = kind;
    if (!rest.empty() && rest.front() == '(') {
        const std::size_t close = rest.find(')');
        if (close != std::string_view::npos) {
            // Appended piece by piece: GCC 12 takes "(" + a temporary for
            // an overlapping copy (-Wrestrict, a false alarm).
            text += '(';
            text += withoutKeys(rest.substr(1, close - 1));
            text += ')';
            rest.remove_prefix(close + 1);
        }
    }
    const std::size_t colon = rest.find(": ");
    if (colon != std::string_view::npos) {
        std::string_view name = rest.substr(0, colon);
        while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
        rest.remove_prefix(colon + 2);
        // A member's name is said when it could be a field's (a misspelt
        // one, most often); anything else may be the input's data.
        if (!name.empty())
            text += std::string(text.empty() ? "" : " ") +
                    (isFieldLikeName(name) ? "member \"" + std::string(name) + "\": " : "a member: ");
        else if (!text.empty())
            text += ": ";
    }
    // "invalid value <the input's value> for type T".
    std::string tail(rest);
    const std::size_t value = tail.find("invalid value ");
    const std::size_t type = tail.rfind(" for type ");
    if (value != std::string::npos && type != std::string::npos && type > value) {
        tail.erase(value + 13, type - value - 13);
        tail += wantedForm(std::string_view(tail).substr(tail.rfind(" for type ") + 10));
    }
    return text + tail;
}

// The deepest nesting of objects and arrays, found in one pass that knows
// strings (in both quotes, which the library reads) and their escapes.
// Returns the offset of the bracket that goes past kMaxDepth, or npos.
std::size_t tooDeepAt(const char* data, std::size_t size) {
    int depth = 0;
    char quote = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const char c = data[i];
        if (quote) {
            if (c == '\\')
                ++i;
            else if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '{' || c == '[') {
            if (++depth > kMaxDepth) return i;
        } else if ((c == '}' || c == ']') && depth > 0) {
            --depth;
        }
    }
    return std::string_view::npos;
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
    if (const std::size_t at = tooDeepAt(data, size); at != std::string_view::npos) {
        ORVO_THROW(Exception(PbConvertError::JsonParsing)
                   << TagErrorDetails("INVALID_ARGUMENT: nested deeper than " + std::to_string(kMaxDepth) +
                                      " levels at offset " + std::to_string(at)));
    }
    const auto status = google::protobuf::util::JsonStringToMessage(google::protobuf::StringPiece(data, size),
                                                                    &message, options);
    if (!status.ok()) {
        ORVO_THROW(Exception(PbConvertError::JsonParsing) << TagErrorDetails(
                       statusCode(status) + ": " +
                       faultText(std::string_view(status.message().data(), status.message().size()),
                                 std::string_view(data, size))));
    }
}

// The stream overload's private copy of the text is overwritten before it is
// freed: request bodies read through it may carry secrets.
struct WipedString {
    std::string text;
    ~WipedString() { explicit_bzero(text.data(), text.size()); }
};

// Nesting past which a Struct is left to the library's printer, which has
// bounds of its own (33 objects, 31 lists).
constexpr int kDirectStructDepth = 20;

// Whether the printer writes code point `c` as \u escapes: C1 controls and
// the format characters its escaping lists.
bool escapedCodePoint(std::uint32_t c) {
    return (c >= 0x7f && c <= 0x9f) || c == 0xad || (c >= 0x600 && c <= 0x603) || c == 0x6dd || c == 0x70f ||
           c == 0x17b4 || c == 0x17b5 || (c >= 0x200b && c <= 0x200f) || (c >= 0x2028 && c <= 0x202e) ||
           (c >= 0x2060 && c <= 0x2064) || (c >= 0x206a && c <= 0x206f) || c == 0xfeff ||
           (c >= 0xfff9 && c <= 0xfffb) || (c >= 0x1d173 && c <= 0x1d17a) || c == 0xe0001 ||
           (c >= 0xe0020 && c <= 0xe007f);
}

void appendUnit(std::string& out, std::uint32_t unit) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xf];
}

// A string as the printer quotes it; false for text that is not UTF-8.
bool appendQuoted(std::string& out, const std::string& text) {
    if (!google::protobuf::internal::IsStructurallyValidUTF8(text)) return false;
    out += '"';
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    for (std::size_t i = 0; i < size;) {
        const unsigned char c = bytes[i];
        if (c < 0x80) {
            switch (c) {
                case '"':
                    out += "\\\"";
                    break;
                case '\\':
                    out += "\\\\";
                    break;
                case '\b':
                    out += "\\b";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\f':
                    out += "\\f";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '<':
                case '>':
                case 0x7f:
                    appendUnit(out, c);
                    break;
                default:
                    if (c < 0x20)
                        appendUnit(out, c);
                    else
                        out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        // A valid sequence: its length from the lead byte.
        const std::size_t length = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : 2;
        std::uint32_t point = c & (length == 2 ? 0x1f : length == 3 ? 0x0f : 0x07);
        for (std::size_t k = 1; k < length; ++k) point = (point << 6) | (bytes[i + k] & 0x3f);
        if (!escapedCodePoint(point)) {
            out.append(text, i, length);
        } else if (point < 0x10000) {
            appendUnit(out, point);
        } else {
            point -= 0x10000;
            appendUnit(out, 0xd800 + (point >> 10));
            appendUnit(out, 0xdc00 + (point & 0x3ff));
        }
        i += length;
    }
    out += '"';
    return true;
}

bool appendStruct(std::string& out, const google::protobuf::Struct& message, int depth);

bool appendValue(std::string& out, const google::protobuf::Value& value, int depth) {
    using google::protobuf::Value;
    switch (value.kind_case()) {
        case Value::kNullValue:
            out += "null";
            return true;
        case Value::kBoolValue:
            out += value.bool_value() ? "true" : "false";
            return true;
        case Value::kNumberValue:
            if (!std::isfinite(value.number_value())) return false;
            out += google::protobuf::SimpleDtoa(value.number_value());
            return true;
        case Value::kStringValue:
            return appendQuoted(out, value.string_value());
        case Value::kStructValue:
            return appendStruct(out, value.struct_value(), depth + 1);
        case Value::kListValue: {
            if (depth + 1 > kDirectStructDepth) return false;
            out += '[';
            bool first = true;
            for (const Value& item : value.list_value().values()) {
                if (!first) out += ',';
                first = false;
                if (!appendValue(out, item, depth + 1)) return false;
            }
            out += ']';
            return true;
        }
        case Value::KIND_NOT_SET:
            break;
    }
    return false;
}

bool appendStruct(std::string& out, const google::protobuf::Struct& message, int depth) {
    if (depth > kDirectStructDepth) return false;
    out += '{';
    bool first = true;
    for (const auto& [key, value] : message.fields()) {
        if (!first) out += ',';
        first = false;
        if (!appendQuoted(out, key)) return false;
        out += ':';
        if (!appendValue(out, value, depth)) return false;
    }
    out += '}';
    return true;
}

}  // namespace

std::string structToJson(const google::protobuf::Struct& message) {
    std::string json;
    if (appendStruct(json, message, 1)) return json;
    return protobuf3ToJson(message);
}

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
        ORVO_THROW(Exception(PbConvertError::ProtobufParsing)
                   << TagErrorDetails(statusCode(status) + ": " + std::string(status.message())));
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
