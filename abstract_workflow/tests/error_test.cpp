/*
 * Checks the text of each workflow error code, the fallback for a number past the last code, and
 * that an equal number in another category is a different error.
 */
#include "abstract_workflow/error.h"

#include "utils/errors/workflow.h"

#include <gtest/gtest.h>

namespace nuvex::orvo::abstract_workflow {
namespace {

TEST(AbstractWorkflowErrorTest, EveryCodeHasItsText) {
    const char* texts[] = {"invalid argument type", "invalid argument name",
                           "invalid var name",      "invalid chart format",
                           "unknown action",        "unknown workflow type",
                           "workflow not started",  "incorrect action return type",
                           "workflow exception",    "invalid argument",
                           "internal error",        "s3 error"};
    EXPECT_STREQ(errorCategory().name(), "abstract_workflow");
    // Codes start at 1, so code 7 reads texts[6]. Code 13, just past the table, must give the
    // fallback text.
    for (int code = 1; code <= 12; ++code) EXPECT_EQ(errorCategory().message(code), texts[code - 1]) << code;
    EXPECT_EQ(errorCategory().message(13), "Неизвестная ошибка с кодом 13");
}

TEST(AbstractWorkflowErrorTest, SameValueInAnotherCategoryDiffers) {
    // std::error_code equality compares the category as well as the value.
    EXPECT_NE(std::error_code(Error::WorkflowNotStarted), std::error_code(static_cast<workflow::Error>(7)));
}

}  // namespace
}  // namespace nuvex::orvo::abstract_workflow
