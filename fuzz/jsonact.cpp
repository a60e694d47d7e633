// The JSON actions over outside text: "parse_json", the path readers, the
// array enumerator, and the parsed tree built again through the builders'
// nodes and written by "json". Bad text must give a null document or an
// error, never a crash.
#include "reached.h"

#include "utils/exception.h"
#include "workflow/json_actions.h"

#include <rapidjson/document.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace nuvex::orvo::workflow::action;

// The parsed tree as builder nodes, without recursion (the parser allows
// deeper nesting than a fuzzer's stack would).
JsonValueData toNode(const rapidjson::Value& root) {
    JsonValueData result;
    std::vector<std::pair<const rapidjson::Value*, JsonValueData*>> pending{{&root, &result}};
    while (!pending.empty()) {
        auto [value, node] = pending.back();
        pending.pop_back();
        if (value->IsString()) {
            node->text = std::string(value->GetString(), value->GetStringLength());
        } else if (value->IsInt64()) {
            node->integer = value->GetInt64();
        } else if (value->IsNumber()) {
            node->number = value->GetDouble();
        } else if (value->IsBool()) {
            node->boolean = value->GetBool();
        } else if (value->IsObject()) {
            node->object = std::make_shared<JsonObjectNode>();
            for (auto& member : value->GetObject()) {
                auto& child =
                    (*node->object)[std::string(member.name.GetString(), member.name.GetStringLength())];
                pending.emplace_back(&member.value, &child);
            }
        } else if (value->IsArray()) {
            node->array = std::make_shared<JsonArrayNode>(value->Size());
            for (rapidjson::SizeType i = 0; i < value->Size(); ++i)
                pending.emplace_back(&(*value)[i], &(*node->array)[i]);
        }
    }
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace detail = nuvex::orvo::workflow::action::detail;
    try {
        auto json = detail::parseJson(std::string(reinterpret_cast<const char*>(data), size));
        if (detail::isJsonNull(json)) return 0;
        nuvex::orvo::fuzz::reached();
        for (const char* path : {"", "a", "a.b", "0", "a.0.b", "..", "a..b"}) {
            detail::hasJsonItem(json, path);
            detail::hasJsonValue(json, path);
            try {
                detail::getJsonValue(json, path, std::any());
                auto next = detail::enumJsonArray(json, path);
                for (int i = 0; i < 4096 && next().has_value(); ++i) {
                }
            } catch (const nuvex::orvo::Exception&) {
            }
        }
        auto node = toNode(*json);
        if (node.object) detail::writeJson(*node.object);
    } catch (const nuvex::orvo::Exception&) {
    }
    return 0;
}
