#include "document_struct.h"

#include <google/protobuf/stubs/common.h>

#include <cmath>

namespace nuvex::orvo::client::core::aux {

namespace {

namespace gp = google::protobuf;

// The reader makes the binary form and parses that, which takes messages
// nested at most this deep (the root Struct at 0, each map entry, value,
// struct and list one more).
constexpr int kMaxMessageDepth = 100;

bool isUtf8(const char* text, rapidjson::SizeType length) {
    return gp::internal::IsStructurallyValidUTF8(text, static_cast<int>(length));
}

// `depth` is that of `target` in the message tree.
bool fillStruct(const rapidjson::Value& object, gp::Struct& target, int depth);

bool fillValue(const rapidjson::Value& value, gp::Value& target, int depth) {
    switch (value.GetType()) {
        case rapidjson::kNullType:
            target.set_null_value(gp::NULL_VALUE);
            return true;
        case rapidjson::kFalseType:
        case rapidjson::kTrueType:
            target.set_bool_value(value.GetBool());
            return true;
        case rapidjson::kNumberType: {
            // Integers beyond 2^53 round as the reader rounds them: to the
            // nearest double.
            const double number = value.GetDouble();
            if (!std::isfinite(number)) return false;
            target.set_number_value(number);
            return true;
        }
        case rapidjson::kStringType:
            if (!isUtf8(value.GetString(), value.GetStringLength())) return false;
            target.set_string_value(value.GetString(), value.GetStringLength());
            return true;
        case rapidjson::kArrayType: {
            if (depth + 1 > kMaxMessageDepth || (!value.Empty() && depth + 2 > kMaxMessageDepth))
                return false;
            gp::ListValue& list = *target.mutable_list_value();
            list.mutable_values()->Reserve(static_cast<int>(value.Size()));
            for (const rapidjson::Value& item : value.GetArray())
                if (!fillValue(item, *list.add_values(), depth + 2)) return false;
            return true;
        }
        case rapidjson::kObjectType:
            return fillStruct(value, *target.mutable_struct_value(), depth + 1);
    }
    return false;
}

bool fillStruct(const rapidjson::Value& object, gp::Struct& target, int depth) {
    if (depth > kMaxMessageDepth || (!object.ObjectEmpty() && depth + 2 > kMaxMessageDepth)) return false;
    auto& fields = *target.mutable_fields();
    for (const auto& member : object.GetObject()) {
        if (!isUtf8(member.name.GetString(), member.name.GetStringLength())) return false;
        // The reader refuses a key given twice.
        const auto [slot, added] =
            fields.insert({std::string(member.name.GetString(), member.name.GetStringLength()), gp::Value()});
        if (!added || !fillValue(member.value, slot->second, depth + 2)) return false;
    }
    return true;
}

}  // namespace

bool documentStruct(const rapidjson::Value& value, gp::Struct& target) {
    target.Clear();
    return value.IsObject() && fillStruct(value, target, 0);
}

}  // namespace nuvex::orvo::client::core::aux
