// Names used by the electronic-queue actions: the filter conditions a
// definition may name and the booking states of schedule time slots. The
// numbers are those of the queue service: never renumber them. Constants
// only.
#pragma once

#include "utils/constants/named_values.h"

#include <array>

namespace nuvex::orvo::workflow {

inline constexpr std::array<NamedValue, 2> kQueueFilterConditions = {{
    {"equals", 0},
    {"contains", 6},
}};

inline constexpr std::array<NamedValue, 4> kBookingStates = {{
    {"FREE", 0},
    {"PRE-BOOKED", 1},
    {"BOOKED", 2},
    {"FINAL", 3},
}};

}  // namespace nuvex::orvo::workflow
