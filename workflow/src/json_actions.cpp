#include "workflow/json_actions.h"

#include "abstract_workflow/any_conversion.h"
#include "utils/errors/workflow.h"
#include "utils/exception.h"
#include "utils/text.h"

#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace nuvex::orvo::workflow::action {
namespace {

// Objects and arrays may nest this deep, in parsed texts and in what the
// builders write. The documents' deep copies and the writer recurse on the
// tree, and they run on a coroutine's stack.
constexpr std::size_t kMaxJsonDepth = 1000;

[[noreturn]] void invalidType(const char* where) {
    ORVO_THROW(Exception(Error::InvalidArgumentType) << boost::throw_function(where));
}

[[noreturn]] void invalidJsonArgument(const char* name) {
    ORVO_THROW(Exception(Error::InvalidArgumentValue) << TagErrorArgumentName(name));
}

std::string dateText(const boost::gregorian::date& date) {
    // Special dates read "not-a-date-time", "-infinity", "+infinity".
    return boost::gregorian::to_iso_string(date);
}

std::string dateTimeText(const boost::posix_time::ptime& time) {
    if (time.is_special()) return dateText(time.date());
    const auto day = time.time_of_day();
    char clock[32];
    std::snprintf(clock, sizeof clock, "T%02d%02d%02d", static_cast<int>(day.hours()),
                  static_cast<int>(day.minutes()), static_cast<int>(day.seconds()));
    std::string text = dateText(time.date()) + clock;
    const auto micros = day.total_microseconds() % 1000000;
    if (micros != 0) {
        char fraction[16];
        std::snprintf(fraction, sizeof fraction, ".%06lld", static_cast<long long>(micros));
        text += fraction;
    }
    return text;
}

bool isUndefined(const JsonValueData& node) {
    return !node.text && !node.integer && !node.number && !node.boolean && !node.object && !node.array;
}

using Writer = rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>,
                                 rapidjson::CrtAllocator, rapidjson::kWriteValidateEncodingFlag>;

bool write(const JsonValueData& node, Writer& writer, std::size_t depth);

// Checked before the writer sees a text: RapidJSON's own check reads past
// the end of a text that stops inside a multi-byte sequence.
bool isUtf8(const std::string& text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    if (static_cast<std::size_t>(length) != text.size()) return false;
    for (std::int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

bool writeObject(const JsonObjectNode& object, Writer& writer, std::size_t depth) {
    if (depth >= kMaxJsonDepth) return false;
    std::vector<const JsonObjectNode::value_type*> members;
    members.reserve(object.size());
    for (const auto& member : object)
        if (!isUndefined(member.second)) members.push_back(&member);
    std::sort(members.begin(), members.end(), [](auto* a, auto* b) { return a->first < b->first; });
    if (!writer.StartObject()) return false;
    for (const auto* member : members) {
        if (!isUtf8(member->first) ||
            !writer.Key(member->first.data(), static_cast<rapidjson::SizeType>(member->first.size())))
            return false;
        if (!write(member->second, writer, depth + 1)) return false;
    }
    return writer.EndObject();
}

// False when the writer refuses a value (a number that is not finite, text
// that is not UTF-8) or the tree nests too deep.
bool write(const JsonValueData& node, Writer& writer, std::size_t depth) {
    if (node.text)
        return isUtf8(*node.text) &&
               writer.String(node.text->data(), static_cast<rapidjson::SizeType>(node.text->size()));
    if (node.integer) return writer.Int64(*node.integer);
    if (node.number) return writer.Double(*node.number);
    if (node.boolean) return writer.Bool(*node.boolean);
    if (node.object) return writeObject(*node.object, writer, depth);
    if (node.array) {
        if (depth >= kMaxJsonDepth) return false;
        if (!writer.StartArray()) return false;
        for (const auto& element : *node.array)
            if (!isUndefined(element) && !write(element, writer, depth + 1)) return false;
        return writer.EndArray();
    }
    return writer.Null();
}

// The deepest nesting of objects and arrays in a JSON text, counted outside
// strings; stops counting once past `limit`.
std::size_t nestingDepth(const std::string& text, std::size_t limit) {
    std::size_t depth = 0, deepest = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            deepest = std::max(deepest, ++depth);
            if (deepest > limit) return deepest;
        } else if ((c == '}' || c == ']') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

// A JSON value as a workflow value; an empty value for null, for arrays and
// for what has no workflow form.
std::any toAny(const rapidjson::Value& value) {
    if (value.IsBool()) return value.GetBool();
    if (value.IsInt64()) return static_cast<std::int64_t>(value.GetInt64());
    if (value.IsUint64()) return static_cast<std::uint64_t>(value.GetUint64());
    if (value.IsNumber()) return value.GetDouble();
    if (value.IsString()) return std::string(value.GetString(), value.GetStringLength());
    if (value.IsObject()) {
        // A document of its own: it outlives the source document.
        auto copy = std::make_shared<rapidjson::Document>();
        copy->CopyFrom(value, copy->GetAllocator());
        return JsonDocumentPtr(std::move(copy));
    }
    return {};
}

const rapidjson::Value* member(const rapidjson::Value& object, std::string_view name) {
    if (!object.IsObject()) return nullptr;
    const rapidjson::Value key(
        rapidjson::StringRef(name.data(), static_cast<rapidjson::SizeType>(name.size())));
    const auto found = object.FindMember(key);
    return found == object.MemberEnd() ? nullptr : &found->value;
}

// The lookup of "get_json_value" and "enum_json_array": a final full stop
// adds no step. A step into anything but an object fails.
const rapidjson::Value* findJsonValue(const rapidjson::Value& root, const std::string& path) {
    const rapidjson::Value* current = &root;
    for (const auto step : splitAtChar(path, '.')) {
        current = member(*current, step);
        if (current == nullptr) return nullptr;
    }
    return current;
}

// The walk of "has_json_item" and "has_json_value": every run between full
// stops is a step, the empty one after a final full stop too.
const rapidjson::Value* walkJsonPath(const rapidjson::Value& root, const std::string& path) {
    const rapidjson::Value* current = &root;
    std::size_t start = 0;
    for (;;) {
        const std::size_t stop = path.find('.', start);
        const std::string_view step = std::string_view(path).substr(
            start, stop == std::string::npos ? std::string::npos : stop - start);
        current = member(*current, step);
        if (current == nullptr || stop == std::string::npos) return current;
        start = stop + 1;
    }
}

const rapidjson::Document& jsonDocumentOf(const JsonDocumentPtr& json) {
    if (!json) invalidJsonArgument("json");
    return *json;
}

[[noreturn]] void invalidPath(const std::string& path) {
    ORVO_THROW(Exception(Error::InvalidJsonPath) << SpecificErrorMessage(path));
}

}  // namespace

JsonValueData toJsonValueData(const std::any& value) {
    JsonValueData node;
    if (const auto* small = std::any_cast<signed char>(&value)) {
        node.integer = *small;
        return node;
    }
    if (auto integer = abstract_workflow::integerFromAny<std::int64_t>(value); integer.valid) {
        node.integer = integer.value;
    } else if (const auto* text = std::any_cast<std::string>(&value)) {
        node.text = *text;
    } else if (const auto* number = std::any_cast<double>(&value)) {
        node.number = *number;
    } else if (const auto* flag = std::any_cast<bool>(&value)) {
        node.boolean = *flag;
    } else if (const auto* object = std::any_cast<std::shared_ptr<JsonObjectNode>>(&value)) {
        if (!*object) invalidType("toJsonValueData");
        node.object = *object;
    } else if (const auto* array = std::any_cast<std::shared_ptr<JsonArrayNode>>(&value)) {
        if (!*array) invalidType("toJsonValueData");
        node.array = *array;
    } else if (std::any_cast<JsonUndefinedValue>(&value)) {
    } else if (const auto* date = std::any_cast<boost::gregorian::date>(&value)) {
        node.text = dateText(*date);
    } else if (const auto* time = std::any_cast<boost::posix_time::ptime>(&value)) {
        node.text = dateTimeText(*time);
    } else if (const auto* bytes = abstract_workflow::heldBytes(value)) {
        node.text = std::string(bytes->begin(), bytes->end());
    } else {
        invalidType("toJsonValueData");
    }
    return node;
}

namespace detail {

void appendJsonElement(JsonArrayNode& array, const std::any& value) {
    if (!value.has_value()) invalidType("json_array");
    if (const auto* list = std::any_cast<std::vector<std::any>>(&value)) {
        for (const auto& element : *list) array.push_back(toJsonValueData(element));
        return;
    }
    array.push_back(toJsonValueData(value));
}

std::string writeJson(const JsonObjectNode& object) {
    rapidjson::StringBuffer buffer;
    Writer writer(buffer);
    if (!writeObject(object, writer, 0)) invalidType("json");
    return std::string(buffer.GetString(), buffer.GetSize());
}

JsonDocumentPtr parseJson(const std::string& text) {
    auto document = std::make_shared<rapidjson::Document>();
    // A raw zero byte is never part of JSON text (inside strings it must be
    // escaped); the parser would take it for the end of the text.
    if (std::memchr(text.data(), 0, text.size()) != nullptr) return document;
    if (nestingDepth(text, kMaxJsonDepth) > kMaxJsonDepth) return document;
    document->Parse<rapidjson::kParseIterativeFlag>(text.data(), text.size());
    if (document->HasParseError()) return std::make_shared<rapidjson::Document>();
    return document;
}

std::any getJsonValue(const JsonDocumentPtr& json, const std::string& path, const std::any& orValue) {
    const rapidjson::Value* found = findJsonValue(jsonDocumentOf(json), path);
    if (found == nullptr) {
        if (orValue.has_value()) return orValue;
        invalidPath(path);
    }
    if (found->IsArray()) {
        std::vector<std::any> list;
        list.reserve(found->Size());
        for (const auto& element : found->GetArray()) list.push_back(toAny(element));
        return list;
    }
    return toAny(*found);
}

bool hasJsonItem(const JsonDocumentPtr& json, const std::string& path) {
    return walkJsonPath(jsonDocumentOf(json), path) != nullptr;
}

bool hasJsonValue(const JsonDocumentPtr& json, const std::string& path) {
    const rapidjson::Document& document = jsonDocumentOf(json);
    if (!document.IsObject()) return false;
    const rapidjson::Value* found = walkJsonPath(document, path);
    return found != nullptr && !found->IsObject();
}

bool isJsonNull(const JsonDocumentPtr& json) {
    return jsonDocumentOf(json).IsNull();
}

JsonEnumerator enumJsonArray(const JsonDocumentPtr& json, const std::string& path) {
    const rapidjson::Value* found = findJsonValue(jsonDocumentOf(json), path);
    if (found == nullptr || !found->IsArray()) invalidPath(path);
    // Elements without a workflow form come as the undefined marker, not as
    // the empty value that ends an enumeration, so loops see every element.
    return [json, array = found, position = rapidjson::SizeType{0}]() mutable -> std::any {
        if (position >= array->Size()) return {};
        std::any value = toAny((*array)[position++]);
        if (!value.has_value()) return JsonUndefinedValue{};
        return value;
    };
}

}  // namespace detail
}  // namespace nuvex::orvo::workflow::action
