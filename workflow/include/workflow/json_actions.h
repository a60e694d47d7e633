// The JSON actions: parsing text into shared read-only documents, building
// JSON texts from the values of other actions, and reading documents by a
// dotted path of member names.
//
// A JSON document is a std::shared_ptr<rapidjson::Document> that no action
// changes once made; a failed parse gives a document whose root is null.
// Builders first assemble JsonValueData nodes ("json_object", "json_array")
// and "json" writes them as compact text with members in name order, so
// that equal inputs give equal bytes.
//
// The action objects hold no state between runs and run in the calling
// workflow's coroutine; documents and nodes are immutable and may be shared
// by any number of workflows.
#pragma once

#include "abstract_workflow/action.h"
#include "abstract_workflow/execution_context.h"
#include "abstract_workflow/functor.h"
#include "abstract_workflow/parser.h"

#include <boost/fusion/container/vector.hpp>
#include <rapidjson/fwd.h>

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace nuvex::orvo::workflow::action {

// What "json_undefined" returns: a member or element to leave out.
struct JsonUndefinedValue {};

struct JsonValueData;
using JsonObjectNode = std::unordered_map<std::string, JsonValueData>;
using JsonArrayNode = std::vector<JsonValueData>;

// One node of a tree to be written as JSON. The first field set, in this
// order, decides what it is; a node with none is undefined and left out of
// the object or array that holds it.
struct JsonValueData {
    std::optional<std::string> text;
    std::optional<std::int64_t> integer;
    std::optional<double> number;
    std::optional<bool> boolean;
    std::shared_ptr<JsonObjectNode> object;
    std::shared_ptr<JsonArrayNode> array;
};

using JsonDocumentPtr = std::shared_ptr<rapidjson::Document>;
// What "enum_json_array" yields: each call the next element, an empty value
// at the end.
using JsonEnumerator = std::function<std::any()>;

// One workflow value as a node: integers (an unsigned one beyond the signed
// 64-bit range fails with Boost's positive_overflow), texts, doubles,
// booleans, nodes of the builders, the undefined marker, dates and
// date-times as ISO basic texts, byte buffers as texts; anything else,
// documents and the empty value included: workflow error 22.
JsonValueData toJsonValueData(const std::any& value);

namespace detail {

// Compact JSON of the object, members in name order. A number that is not
// finite, or a text or name that is not UTF-8: workflow error 22.
std::string writeJson(const JsonObjectNode& object);
// Never fails: text that is not one JSON value (or nests deeper than the
// parser's bound) gives a null root.
JsonDocumentPtr parseJson(const std::string& text);

std::any getJsonValue(const JsonDocumentPtr& json, const std::string& path, const std::any& orValue);
bool hasJsonItem(const JsonDocumentPtr& json, const std::string& path);
bool hasJsonValue(const JsonDocumentPtr& json, const std::string& path);
bool isJsonNull(const JsonDocumentPtr& json);
JsonEnumerator enumJsonArray(const JsonDocumentPtr& json, const std::string& path);

}  // namespace detail

template <class Traits>
using JsonContext = abstract_workflow::ExecutionContext<Traits>;
template <class Traits, class Self, class R, class... Args>
using JsonFunctor = abstract_workflow::Functor<Traits, Self, boost::fusion::vector<Args...>, R>;

// "json_object": a functor that takes arguments of any name; each bound
// value that is not empty becomes a member. Binding a name again replaces
// the earlier binding.
template <class Traits>
class JsonObject : public abstract_workflow::IFunctor<Traits> {
public:
    using Binding = abstract_workflow::ArgumentBinding<Traits>;
    static constexpr const char* kName = "json_object";

    void setArgument(const std::string& name, Binding binding) override {
        bindings_.insert_or_assign(name, std::move(binding));
    }
    std::type_index resultType() const override { return typeid(std::shared_ptr<JsonObjectNode>); }
    std::any execute(JsonContext<Traits>& context) const override { return std::any(build(context)); }

protected:
    std::shared_ptr<JsonObjectNode> build(JsonContext<Traits>& context) const {
        auto node = std::make_shared<JsonObjectNode>();
        for (const auto& [name, binding] : bindings_) {
            std::any value =
                binding.index() == 0 ? std::get<0>(binding) : std::get<1>(binding)->execute(context);
            if (!value.has_value()) continue;
            node->insert_or_assign(name, toJsonValueData(value));
        }
        return node;
    }

private:
    std::unordered_map<std::string, Binding> bindings_;
};

// "json": the text of the object "json_object" would build.
template <class Traits>
class Json : public JsonObject<Traits> {
public:
    static constexpr const char* kName = "json";
    std::type_index resultType() const override { return typeid(std::string); }
    std::any execute(JsonContext<Traits>& context) const override {
        return std::any(detail::writeJson(*this->build(context)));
    }
};

// "json_array": one element per child result; a child's list of values adds
// its elements (one level), a child that returns nothing fails with
// workflow error 22.
template <class Traits>
class JsonArray : public abstract_workflow::ISequenceAction<Traits> {
public:
    std::type_index resultType() const override { return typeid(std::shared_ptr<JsonArrayNode>); }
    std::any execute(JsonContext<Traits>& context) const override;
};

namespace detail {
void appendJsonElement(JsonArrayNode& array, const std::any& value);
}

template <class Traits>
std::any JsonArray<Traits>::execute(JsonContext<Traits>& context) const {
    auto node = std::make_shared<JsonArrayNode>();
    node->reserve(this->children.size());
    for (const auto& child : this->children) detail::appendJsonElement(*node, child->execute(context));
    return std::any(std::move(node));
}

template <class Traits>
class JsonUndefined : public JsonFunctor<Traits, JsonUndefined<Traits>, JsonUndefinedValue> {
public:
    static constexpr const char* kName = "json_undefined";
    JsonUndefinedValue operator()(JsonContext<Traits>&) const { return {}; }
};

template <class Traits>
class ParseJson : public JsonFunctor<Traits, ParseJson<Traits>, JsonDocumentPtr, std::string> {
public:
    static constexpr const char* kName = "parse_json";
    ParseJson() : ParseJson::Functor({"str"}) {}
    JsonDocumentPtr operator()(JsonContext<Traits>&, const std::string& text) const {
        return detail::parseJson(text);
    }
};

template <class Traits>
class GetJsonValue
    : public JsonFunctor<Traits, GetJsonValue<Traits>, std::any, JsonDocumentPtr, std::string, std::any> {
public:
    static constexpr const char* kName = "get_json_value";
    GetJsonValue() : GetJsonValue::Functor({"json", "path", "or"}) {}
    std::any operator()(JsonContext<Traits>&, const JsonDocumentPtr& json, const std::string& path,
                        const std::any& orValue) const {
        return detail::getJsonValue(json, path, orValue);
    }
};

template <class Traits>
class HasJsonItem : public JsonFunctor<Traits, HasJsonItem<Traits>, bool, JsonDocumentPtr, std::string> {
public:
    static constexpr const char* kName = "has_json_item";
    HasJsonItem() : HasJsonItem::Functor({"json", "path"}) {}
    bool operator()(JsonContext<Traits>&, const JsonDocumentPtr& json, const std::string& path) const {
        return detail::hasJsonItem(json, path);
    }
};

template <class Traits>
class HasJsonValue : public JsonFunctor<Traits, HasJsonValue<Traits>, bool, JsonDocumentPtr, std::string> {
public:
    static constexpr const char* kName = "has_json_value";
    HasJsonValue() : HasJsonValue::Functor({"json", "path"}) {}
    bool operator()(JsonContext<Traits>&, const JsonDocumentPtr& json, const std::string& path) const {
        return detail::hasJsonValue(json, path);
    }
};

template <class Traits>
class IsJsonNull : public JsonFunctor<Traits, IsJsonNull<Traits>, bool, JsonDocumentPtr> {
public:
    static constexpr const char* kName = "is_json_null";
    IsJsonNull() : IsJsonNull::Functor({"json"}) {}
    bool operator()(JsonContext<Traits>&, const JsonDocumentPtr& json) const {
        return detail::isJsonNull(json);
    }
};

template <class Traits>
class EnumJsonArray
    : public JsonFunctor<Traits, EnumJsonArray<Traits>, JsonEnumerator, JsonDocumentPtr, std::string> {
public:
    static constexpr const char* kName = "enum_json_array";
    EnumJsonArray() : EnumJsonArray::Functor({"json", "path"}) {}
    JsonEnumerator operator()(JsonContext<Traits>&, const JsonDocumentPtr& json,
                              const std::string& path) const {
        return detail::enumJsonArray(json, path);
    }
};

// Called once by the run-time's constructor. "json_undefined" belongs to the
// engine's argument-less family but makes this family's marker.
template <class Traits>
void registerJsonActions(abstract_workflow::Parser<Traits>& parser) {
    auto& f = parser.functors;
    f.template registerClass<JsonUndefined<Traits>>("json_undefined");
    f.template registerClass<JsonObject<Traits>>("json_object");
    parser.sequences.template registerClass<JsonArray<Traits>>("json_array");
    f.template registerClass<Json<Traits>>("json");
    f.template registerClass<ParseJson<Traits>>("parse_json");
    f.template registerClass<GetJsonValue<Traits>>("get_json_value");
    f.template registerClass<HasJsonItem<Traits>>("has_json_item");
    f.template registerClass<HasJsonValue<Traits>>("has_json_value");
    f.template registerClass<IsJsonNull<Traits>>("is_json_null");
    f.template registerClass<EnumJsonArray<Traits>>("enum_json_array");
}

}  // namespace nuvex::orvo::workflow::action
