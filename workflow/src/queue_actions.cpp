/*
 * Builds attribute filters from items of a workflow document and reads single fields of a schedule
 * timeslot by name. filterFromItem picks the item to start from and hands its "simple" or "union"
 * child to the matching parser. The small lookup helpers turn a missing item or one of the wrong
 * kind into null, so a chain of lookups needs a single check at its end. The parsers then decide
 * what null means: a dropped condition, no filter at all, or an exception. The two name tables are
 * constant and built on first use; nothing else is kept between calls.
 */
#include "workflow/queue_actions.h"

#include "abstract_workflow/error.h"
#include "utils/exception.h"

#include <map>
#include <optional>
#include <string_view>
#include <vector>

namespace nuvex::orvo::workflow {

// A number outside 0 to 3 throws InternalError instead of giving a placeholder text. State 2, for
// example, gives "BOOKED", which is also what timeSlotField returns for "state".
std::string stateToString(ScheduleTimeSlotState state) {
    static const std::map<std::int32_t, std::string> kNames = {
        {0, "FREE"}, {1, "PRE-BOOKED"}, {2, "BOOKED"}, {3, "FINAL"}};
    const auto number = static_cast<std::int32_t>(state);
    if (auto it = kNames.find(number); it != kNames.end()) return it->second;
    ORVO_THROW(Exception(abstract_workflow::Error::InternalError)
               << SpecificErrorMessage("unexpected schedule timeslot state: " + std::to_string(number)));
}

}  // namespace nuvex::orvo::workflow

namespace nuvex::orvo::workflow::action {

// The lookup is exact, so "Equals" is not found. The table is static, which keeps the returned
// reference valid for later callers.
const std::map<std::string, FilterCondition, std::less<>>& conditionByName() {
    static const std::map<std::string, FilterCondition, std::less<>> kConditions = {
        {"equals", FilterCondition::Equals}, {"contains", FilterCondition::Contains}};
    return kConditions;
}

namespace queue {
namespace {

using document::IDocumentComplexAllItem;
using document::IDocumentItem;

[[noreturn]] void invalidType() {
    ORVO_THROW(Exception(abstract_workflow::Error::InvalidArgumentType));
}

// Null goes in and comes out as null, which lets callers nest lookups without testing each step.
const IDocumentComplexAllItem* asAll(const IDocumentItem* item) {
    const auto* complex = item != nullptr ? item->asComplexItem() : nullptr;
    return complex != nullptr ? complex->asComplexAllItem() : nullptr;
}

// The first child of that name, or null (also below an item that is no
// "all" compound).
const IDocumentItem* child(const IDocumentItem* parent, std::string_view name) {
    const auto* all = asAll(parent);
    return all != nullptr ? all->item(name, 0) : nullptr;
}

const document::IDocumentStringItem* asString(const IDocumentItem* item) {
    const auto* leaf = item != nullptr ? item->asSimpleItem() : nullptr;
    return leaf != nullptr ? leaf->asStringItem() : nullptr;
}

// One condition, or none when it is switched off or incomplete: a malformed
// simple condition only drops out, it never fails.
std::optional<SimpleAttributeFilter> parseSimpleFilter(const IDocumentComplexAllItem& simple) {
    // Only a boolean leaf holding true drops the condition. A flag that is absent, of another type
    // or without a value leaves it in force.
    if (const auto* all = child(&simple, "checkAllValues")) {
        const auto* leaf = all->asSimpleItem();
        const auto* flag = leaf != nullptr ? leaf->asBooleanItem() : nullptr;
        if (flag != nullptr && flag->value().value_or(false)) return std::nullopt;
    }
    const auto* attributeName = asString(child(&simple, "attributeName"));
    const auto* condition = asString(child(&simple, "condition"));
    const auto* value = asString(child(&simple, "value"));
    if (attributeName == nullptr || condition == nullptr || value == nullptr) return std::nullopt;
    auto name = attributeName->value();
    auto conditionText = condition->value();
    auto operand = value->value();
    // A leaf can be there without a value, and that drops the condition. An empty string is a
    // value and is kept.
    if (!name || !conditionText || !operand) return std::nullopt;
    const auto& conditions = conditionByName();
    const auto code = conditions.find(*conditionText);
    if (code == conditions.end()) return std::nullopt;
    return SimpleAttributeFilter{std::move(*name), code->second, std::move(*operand)};
}

// For places where the structure is mandatory: a missing item and one of another kind both throw
// InvalidArgumentType. The reference points into the document's item, so that item must outlive
// its use.
const IDocumentComplexAllItem& requireAll(const IDocumentItem* item) {
    const auto* all = asAll(item);
    if (all == nullptr) invalidType();
    return *all;
}

// Faults in the structure throw, while an incomplete condition merely disappears. Three subs, one
// of them with an unknown condition name, give a union of two.
RefAttributeFilterPtr parseUnion(const IDocumentComplexAllItem& group) {
    const auto* kind = child(&group, "unionKind");
    if (kind == nullptr)
        ORVO_THROW(Exception(abstract_workflow::Error::InvalidChartFormat)
                   << SpecificErrorMessage("invalid path: 'unionKind'"));
    const auto* kindText = asString(kind);
    if (kindText == nullptr) invalidType();
    const auto kindValue = kindText->value();
    if (!kindValue) invalidType();

    UnionAttributeFilter filter;
    // Only the exact text "AND" selects And; "and" or an empty text selects Or.
    filter.unionKind = *kindValue == "AND" ? UnionKind::And : UnionKind::Or;
    const std::uint32_t count = group.itemsCount("subs");
    for (std::uint32_t i = 0; i < count; ++i) {
        // A sub without a "simple" compound fails the whole union, unlike a "simple" that lacks
        // one of its values.
        const auto& sub = requireAll(group.item("subs", i));
        const auto& simple = requireAll(child(&sub, "simple"));
        if (auto condition = parseSimpleFilter(simple)) filter.subs.push_back(std::move(*condition));
    }
    // With no condition left the answer is null, the same as for an item that describes no filter.
    if (filter.subs.empty()) return nullptr;
    return std::make_shared<RefAttributeFilter>(std::move(filter));
}

}  // namespace

RefAttributeFilterPtr filterFromItem(Document& document, const ItemHandle& item) {
    // The handle is resolved against this workflow's document only: an item
    // that left it (or belongs to another) is no start at all.
    std::shared_ptr<IDocumentItem> held;
    const IDocumentItem* start = document.data.root();
    if (!item.isNull()) {
        // The child pointers taken from start are raw, so held keeps the item locked until parsing
        // is over.
        held = item.lock(document.data);
        start = held.get();
    }
    if (start == nullptr) return nullptr;
    // "simple" takes precedence: when it is present, "union" is not looked at, even if the simple
    // condition drops out.
    if (const auto* simple = child(start, "simple")) {
        auto condition = parseSimpleFilter(requireAll(simple));
        if (!condition) return nullptr;
        return std::make_shared<RefAttributeFilter>(std::move(*condition));
    }
    if (const auto* group = child(start, "union")) return parseUnion(requireAll(group));
    return nullptr;
}

// The type inside the result depends on the field, so a caller must cast to the matching one:
// "state" holds a std::string, "hasWorkflowId" a bool.
std::any timeSlotField(const ScheduleTimeSlot& slot, const std::string& field) {
    // An unset value becomes an empty std::any; a set one is stored unwrapped, not as an optional.
    auto optional = [](const auto& value) -> std::any { return value ? std::any(*value) : std::any(); };
    if (field == "scheduleTimeslotId") return slot.scheduleTimeslotId;
    if (field == "start") return slot.start;
    if (field == "duration") return slot.duration;
    if (field == "officeId") return slot.officeId;
    if (field == "bookingId") return optional(slot.bookingId);
    if (field == "state") return stateToString(slot.state);
    if (field == "workflowId") return optional(slot.workflowId);
    if (field == "esiaId") return slot.esiaId.value();
    if (field == "serviceFrguCode") return slot.serviceFrguCode;
    if (field == "address") return slot.address;
    if (field == "epguStatus") return slot.epguStatus.value();
    if (field == "epguStatusCode") return slot.epguStatusCode.value();
    if (field == "epguStatusMessage") return slot.epguStatusMessage.value();
    if (field == "hasWorkflowId") return slot.workflowId.has_value();
    if (field == "orderId") return slot.orderId.value();
    if (field == "bookingWorkflowId") return optional(slot.bookingWorkflowId);
    // An unknown name throws, so it cannot be mistaken for the empty result of an unset field.
    ORVO_THROW(Exception(abstract_workflow::Error::InvalidArgument)
               << SpecificErrorMessage("Invalid timeslot field name " + field));
}

}  // namespace queue
}  // namespace nuvex::orvo::workflow::action
