#include "workflow/service_actions.h"

#include "utils/errors/workflow.h"
#include "utils/exception.h"

#include <rapidjson/document.h>

#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

namespace nuvex::orvo::workflow::action::service {
namespace {

constexpr std::string_view kDirective = "DIRECTIVE";

[[noreturn]] void noRecord() {
    ORVO_THROW(Exception(workflow::Error::InvalidValue));
}

// Names cut at every "."; adjacent dots give empty names.
std::vector<std::string_view> splitPath(std::string_view path) {
    std::vector<std::string_view> names;
    for (std::size_t start = 0;;) {
        const auto dot = path.find('.', start);
        names.push_back(
            path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) return names;
        start = dot + 1;
    }
}

bool nameIs(const rapidjson::Value& name, std::string_view wanted) {
    return std::string_view(name.GetString(), name.GetStringLength()) == wanted;
}

// The first member of that name, or null.
const rapidjson::Value* firstMember(const rapidjson::Value& object, std::string_view name) {
    for (auto it = object.MemberBegin(); it != object.MemberEnd(); ++it)
        if (nameIs(it->name, name)) return &it->value;
    return nullptr;
}

// The walk from one root member: every value but the last must be an object,
// in which the first member of the next name goes on.
const rapidjson::Value* walkFrom(const rapidjson::Value& start, const std::vector<std::string_view>& names) {
    const rapidjson::Value* current = &start;
    for (std::size_t i = 1; i < names.size(); ++i) {
        if (!current->IsObject()) return nullptr;
        current = firstMember(*current, names[i]);
        if (current == nullptr) return nullptr;
    }
    return current;
}

std::any settingValue(const rapidjson::Value& value, const std::any& fallback) {
    // A C string: the text ends at its first NUL, as the settings were
    // always read.
    if (value.IsString()) return std::string(value.GetString());
    if (value.IsBool()) return value.GetBool();
    if (value.IsInt()) return static_cast<std::int32_t>(value.GetInt());
    // RapidJSON keeps integers within 64 bits as integers; fractions,
    // exponents and integers beyond them are doubles.
    if (value.IsDouble()) return value.GetDouble();
    return fallback;
}

// The additional settings, parsed without recursion: a deep text cannot
// overflow the coroutine's stack. Null root when the text is not JSON.
void parseSettings(rapidjson::Document& document, const std::string& text) {
    document.Parse<rapidjson::kParseIterativeFlag>(text.data(), text.size());
    if (document.HasParseError()) document.SetNull();
}

// Objects and arrays nested within a rule may not go deeper than this: the
// copy that the caller gets, and everything that reads it afterwards (the
// JSON actions, the writer), recurse on the tree on a coroutine's stack.
constexpr std::size_t kMaxRuleDepth = 1000;

// Whether `value` nests objects and arrays at most `limit` deep, counted
// without recursion.
bool withinDepth(const rapidjson::Value& value, std::size_t limit) {
    std::vector<std::pair<const rapidjson::Value*, std::size_t>> pending{{&value, 1}};
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        if (node->IsObject()) {
            if (depth > limit) return false;
            for (auto it = node->MemberBegin(); it != node->MemberEnd(); ++it)
                pending.emplace_back(&it->value, depth + 1);
        } else if (node->IsArray()) {
            if (depth > limit) return false;
            for (const auto& element : node->GetArray()) pending.emplace_back(&element, depth + 1);
        }
    }
    return true;
}

bool fieldPasses(const rapidjson::Value& field, const std::function<ItemLookup(const std::string&)>& lookup) {
    // Anything but an object of the named shape makes no workflow chargeable.
    if (!field.IsObject()) return false;
    const auto* path = firstMember(field, "path");
    if (path == nullptr || !path->IsArray()) return true;  // skipped
    std::string joined;
    for (rapidjson::SizeType i = 0; i < path->Size(); ++i) {
        const auto& name = (*path)[i];
        if (!name.IsString()) return false;
        if (i > 0) joined += '.';
        joined.append(name.GetString(), name.GetStringLength());
    }
    const ItemLookup found = lookup(joined);
    if (!found.text && !found.compound) return false;
    const auto* pattern = firstMember(field, "regexp");
    if (pattern == nullptr || !pattern->IsString()) return true;
    const std::string_view expected(pattern->GetString(), pattern->GetStringLength());
    if (expected.empty()) return true;
    // Compared as text, byte for byte: the name notwithstanding, it is no
    // pattern.
    return found.text && *found.text == expected;
}

bool ruleMatches(const rapidjson::Value& rule, const std::function<ItemLookup(const std::string&)>& lookup) {
    if (!rule.IsObject()) return false;
    const auto* fields = firstMember(rule, "fields");
    if (fields == nullptr || !fields->IsArray() || fields->Empty()) return true;
    for (const auto& field : fields->GetArray())
        if (!fieldPasses(field, lookup)) return false;
    return true;
}

}  // namespace

bool xsdUnitAnswer(const std::optional<XsdUnit>& unit, XsdQuestion question) {
    if (!unit) return false;
    const bool directive = unit->protocol == kDirective;
    const auto& signs = unit->directive_person_signature;
    switch (question) {
        case XsdQuestion::DirectiveProtocol:
            return directive;
        case XsdQuestion::SignOneRecord:
            return directive && unit->directive_gov_org_sign_one_record.value_or(false);
        case XsdQuestion::NeedPersonalSignRequestData:
            return directive && signs && (*signs == "SIGN_ALL" || *signs == "SIGN_REQUEST_DATA");
        case XsdQuestion::NeedPersonalSignRecords:
            return directive && signs && (*signs == "SIGN_ALL" || *signs == "SIGN_RECORD_CONTENT");
        case XsdQuestion::AttachmentSignaturePerson:
            return unit->attachment_signature_person;
        case XsdQuestion::SignaturePersonEnabled:
            return unit->signature_person;
    }
    return false;
}

std::string xsdUnitSmev3Version(const std::optional<XsdUnit>& unit) {
    return unit ? unit->smev3_version : std::string();
}

std::string settingsField(const ServiceSettingsPtr& settings, SettingsField field,
                          const std::string& fallback) {
    if (!settings) noRecord();
    switch (field) {
        case SettingsField::Url:
            return settings->url && !settings->url->empty() ? *settings->url : fallback;
        case SettingsField::SenderCode:
            return settings->sender_code.value_or(fallback);
        case SettingsField::SenderName:
            return settings->sender_name.value_or(fallback);
    }
    return fallback;
}

std::any additionalSetting(const ServiceSettingsPtr& settings, const std::string& path,
                           const std::any& fallback) {
    if (!settings || path.empty()) noRecord();
    const std::string& text = settings->additional_settings ? *settings->additional_settings : std::string();
    if (text.empty()) return fallback;
    rapidjson::Document document;
    parseSettings(document, text);
    if (!document.IsObject()) return fallback;
    const auto names = splitPath(path);
    for (auto it = document.MemberBegin(); it != document.MemberEnd(); ++it) {
        if (!nameIs(it->name, names.front())) continue;
        if (const auto* found = walkFrom(it->value, names)) return settingValue(*found, fallback);
    }
    return fallback;
}

ItemLookup lookupItem(Document& document, const std::string& path) {
    ItemLookup found;
    if (path.empty()) return found;
    const auto* item = document.data.itemByPath(nullptr, 0, path);
    if (item == nullptr) return found;
    if (item->asComplexItem() != nullptr) {
        found.compound = true;
    } else if (const auto* leaf = item->asSimpleItem()) {
        // Leaves of other kinds have no text here: a rule on them fails.
        if (const auto* text = leaf->asStringItem()) found.text = text->value();
    }
    return found;
}

JsonDocumentPtr chargeableRule(const ServiceSettingsPtr& settings, const std::string& type,
                               const std::function<ItemLookup(const std::string&)>& lookup) {
    if (!settings) noRecord();
    auto result = std::make_shared<rapidjson::Document>();
    if (!settings->additional_settings) return result;
    rapidjson::Document document;
    parseSettings(document, *settings->additional_settings);
    if (!document.IsArray()) return result;
    for (const auto& element : document.GetArray()) {
        if (!element.IsObject()) continue;
        const auto* workflowType = firstMember(element, "workflowType");
        if (workflowType == nullptr || !workflowType->IsString() || !nameIs(*workflowType, type)) continue;
        const auto* rules = firstMember(element, "rules");
        if (rules == nullptr || !rules->IsArray()) continue;
        for (const auto& rule : rules->GetArray()) {
            if (!ruleMatches(rule, lookup)) continue;
            if (!withinDepth(rule, kMaxRuleDepth))
                ORVO_THROW(Exception(workflow::Error::InvalidJsonValue)
                           << SpecificErrorMessage("the chargeability rule nests deeper than " +
                                                   std::to_string(kMaxRuleDepth) + " levels"));
            result->CopyFrom(rule, result->GetAllocator());
            return result;
        }
    }
    return result;
}

std::string fullWorkflowVersion(const std::string& type, const std::string& version) {
    return version.empty() ? type : type + "_" + version;
}

}  // namespace nuvex::orvo::workflow::action::service
