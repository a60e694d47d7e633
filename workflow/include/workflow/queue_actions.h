// The electronic-queue actions: "make_filter_from_document_item" turns a
// filter that the user composed in the workflow's document data into a
// RefAttributeFilter, "make_empty_filter" gives the empty filter, and
// "get_schedule_time_slot_field" reads one named field of a time slot.
//
// The filter is built under the running workflow's data lock; its item
// argument is an ItemHandle, resolved there against the workflow's own
// document, so an item removed or replaced meanwhile reads as one that is not
// there (no condition) and is never followed. The filter made is new and
// never changed. The actions keep no state between calls.
#pragma once

#include "abstract_workflow/functor.h"
#include "workflow/document_actions.h"
#include "workflow/ref_attribute_filter.h"
#include "workflow/schedule_time_slot.h"

#include <boost/fusion/container/vector.hpp>

#include <any>
#include <string>

namespace nuvex::orvo::workflow::action {

namespace queue {

// The filter of the "simple" or "union" child of `item` (the root when the
// handle is null); null when no condition results. Malformed compounds:
// abstract_workflow error 1, a union without "unionKind": error 4.
// REQUIRES: the data lock of the workflow that owns `document` is held.
RefAttributeFilterPtr filterFromItem(Document& document, const ItemHandle& item);

// The named field of the slot, as the field table gives it. An unknown name:
// abstract_workflow error 10; an optional text field that is not set:
// std::bad_optional_access.
std::any timeSlotField(const ScheduleTimeSlot& slot, const std::string& field);

}  // namespace queue

template <class Traits>
class MakeFilterFromDocumentItem
    : public abstract_workflow::Functor<Traits, MakeFilterFromDocumentItem<Traits>,
                                        boost::fusion::vector<ItemHandle>, RefAttributeFilterPtr> {
public:
    static constexpr const char* kName = "make_filter_from_document_item";
    MakeFilterFromDocumentItem() : MakeFilterFromDocumentItem::Functor({"item"}) {}
    RefAttributeFilterPtr operator()(abstract_workflow::ExecutionContext<Traits>& context,
                                     const ItemHandle& item) const {
        return withDocument(context, WorkflowHandle<Traits>(),
                            [&](Document& document) { return queue::filterFromItem(document, item); });
    }
};

template <class Traits>
class MakeEmptyFilter : public abstract_workflow::Functor<Traits, MakeEmptyFilter<Traits>,
                                                          boost::fusion::vector<>, RefAttributeFilterPtr> {
public:
    static constexpr const char* kName = "make_empty_filter";
    RefAttributeFilterPtr operator()(abstract_workflow::ExecutionContext<Traits>&) const { return nullptr; }
};

template <class Traits>
class GetScheduleTimeSlotField
    : public abstract_workflow::Functor<Traits, GetScheduleTimeSlotField<Traits>,
                                        boost::fusion::vector<ScheduleTimeSlot, std::string>, std::any> {
public:
    static constexpr const char* kName = "get_schedule_time_slot_field";
    GetScheduleTimeSlotField() : GetScheduleTimeSlotField::Functor({"slot", "field"}) {}
    std::any operator()(abstract_workflow::ExecutionContext<Traits>&, const ScheduleTimeSlot& slot,
                        const std::string& field) const {
        return queue::timeSlotField(slot, field);
    }
};

}  // namespace nuvex::orvo::workflow::action
