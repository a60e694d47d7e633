// ScheduleTimeSlot: one time slot of the electronic queue of the state
// services portal, a plain value record that workflows hold in their values
// (each std::any its own copy). The member names are the field names under
// which "get_schedule_time_slot_field" reads them.
//
// stateToString and the state table are read-only after start-up and may be
// used from any thread.
#pragma once

#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/uuid/uuid.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace nuvex::orvo::workflow {

// Numbered as the platform numbers them; never renumber.
enum class ScheduleTimeSlotState : std::int32_t {
    Free = 0,       // "FREE"
    PreBooked = 1,  // "PRE-BOOKED"
    Booked = 2,     // "BOOKED"
    Final = 3,      // "FINAL"
};

struct ScheduleTimeSlot {
    boost::uuids::uuid scheduleTimeslotId{};
    boost::posix_time::ptime start;   // not-a-date-time until set
    std::uint32_t duration = 0;       // in the platform's unit; nothing computes with it
    boost::uuids::uuid scheduleId{};  // kept for the platform; no field reads it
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
    std::optional<std::string> customerInfo;  // kept for the platform; no field reads it
    std::optional<std::string> epguStatus;
    std::optional<boost::uuids::uuid> bookingWorkflowId;
};

// The state's name ("FREE", "PRE-BOOKED", "BOOKED", "FINAL"). A number the
// table lacks: abstract_workflow error 11 with the detail "unexpected
// schedule timeslot state: " and the number in decimal.
std::string stateToString(ScheduleTimeSlotState state);

}  // namespace nuvex::orvo::workflow
