// Error category "abstract_workflow": the workflow engine's own failures and
// the argument and state problems of the actions built on it.
// Codes cross processes under the category name: never renumber them.
#pragma once

#include "utils/error_category.h"

namespace nuvex::orvo::abstract_workflow {

enum class Error {
    InvalidArgumentType = 1,
    InvalidArgumentName = 2,
    InvalidVarName = 3,
    InvalidChartFormat = 4,
    UnknownAction = 5,
    UnknownWorkflowType = 6,
    WorkflowNotStarted = 7,
    IncorrectActionReturnType = 8,
    WorkflowException = 9,
    InvalidArgument = 10,
    InternalError = 11,
    S3Error = 12,
};

ORVO_DECLARE_ERROR_CATEGORY(Error)

}  // namespace nuvex::orvo::abstract_workflow

ORVO_ENABLE_ERROR_CODE(nuvex::orvo::abstract_workflow::Error)
