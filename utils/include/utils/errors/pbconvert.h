// Error category "pbconvert". Codes cross processes: never renumber them.
#pragma once

#include "utils/error_category.h"

namespace nuvex::orvo {

// Starts at 1, since 0 would read as no error; 8 is unassigned.
enum class PbConvertError {
    ExpectedString = 1,
    ExpectedDouble = 2,
    ExpectedInt64 = 3,
    ExpectedUint64 = 4,
    ExpectedInt = 5,
    ExpectedUint = 6,
    ExpectedBool = 7,
    FieldDoesNotExist = 9,
    UnexpectedFieldType = 10,
    JsonParsing = 11,
    UninitializedAfterJson = 12,
    NotInitialized = 13,
    IncorrectEnumValue = 14,
    ProtobufParsing = 15,
};

// Named apart from the errorCategory() of the other modules because this enumeration sits directly
// in nuvex::orvo, not in a namespace of its own.
const std::error_category& pbConvertCategory();
inline std::error_code make_error_code(PbConvertError e) {
    return std::error_code(static_cast<int>(e), pbConvertCategory());
}

}  // namespace nuvex::orvo

ORVO_ENABLE_ERROR_CODE(nuvex::orvo::PbConvertError)
