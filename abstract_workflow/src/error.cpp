/*
 * Supplies the message texts for the abstract_workflow error category, keyed by numeric code.
 */
#include "abstract_workflow/error.h"

namespace nuvex::orvo::abstract_workflow {
namespace {

// The numbers are part of the contract: Workflow documents error 7 for an instance that is not
// started, so keep existing codes unchanged.
const ErrorTable kTable = {
    {1, "invalid argument type"}, {2, "invalid argument name"},
    {3, "invalid var name"},      {4, "invalid chart format"},
    {5, "unknown action"},        {6, "unknown workflow type"},
    {7, "workflow not started"},  {8, "incorrect action return type"},
    {9, "workflow exception"},    {10, "invalid argument"},
    {11, "internal error"},       {12, "s3 error"},
};

}  // namespace

ORVO_DEFINE_ERROR_CATEGORY(Error, "abstract_workflow", kTable)

}  // namespace nuvex::orvo::abstract_workflow
