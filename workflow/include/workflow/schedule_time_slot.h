// ScheduleTimeSlot: one time slot of the EPGU electronic queue, a plain value
// (a workflow value of this type is a std::any holding its own copy). Its
// state names come from a table built once at start-up and only read.
#pragma once

#include "abstract_workflow/error.h"
#include "utils/exception.h"

#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/uuid/uuid.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace nuvex::orvo::workflow {

enum class ScheduleTimeSlotState : std::int32_t { Free = 0, PreBooked = 1, Booked = 2, Final = 3 };

struct ScheduleTimeSlot {
    boost::uuids::uuid scheduleTimeslotId{};
    boost::posix_time::ptime start;   // not-a-date-time until set
    std::uint32_t duration = 0;       // the queue's own unit; nothing computes with it
    boost::uuids::uuid scheduleId{};  // kept for the platform; no action reads it
    boost::uuids::uuid officeId{};
    ScheduleTimeSlotState state = ScheduleTimeSlotState::Free;
    std::string address;
    std::optional<std::string> bookingId;
    std::optional<std::string> orderId;
    std::optional<boost::uuids::uuid> workflowId;
    std::optional<std::string> esiaId;
    std::string serviceFrguCode;
    std::optional<std::string> epguStatusCode;
    std::optional<std::string> epguStatusMessage;
    std::optional<std::string> customerInfo;  // kept for the platform; no action reads it
    std::optional<std::string> epguStatus;
    std::optional<boost::uuids::uuid> bookingWorkflowId;
};

namespace detail {
inline const std::array<std::string, 4> kScheduleTimeSlotStateNames = {"FREE", "PRE-BOOKED", "BOOKED",
                                                                       "FINAL"};
}

// The state's name; a number outside the table: abstract_workflow error 11.
inline const std::string& stateToString(ScheduleTimeSlotState state) {
    const auto number = static_cast<std::int32_t>(state);
    if (number < 0 || number >= static_cast<std::int32_t>(detail::kScheduleTimeSlotStateNames.size()))
        ORVO_THROW(Exception(abstract_workflow::Error::InternalError)
                   << SpecificErrorMessage("unexpected schedule timeslot state: " + std::to_string(number)));
    return detail::kScheduleTimeSlotStateNames[static_cast<std::size_t>(number)];
}

}  // namespace nuvex::orvo::workflow
