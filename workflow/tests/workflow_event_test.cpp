/*
 * Turns protobuf workflow events into named values and checks which field supplies the value. One
 * event is filled step by step, from document data through uuid, integer and string to JSON, and
 * after each step the newest field must win, so the order of the setters is the precedence under
 * test.
 */
#include "workflow/workflow_event.h"

#include "orvo/services/workflow/interface/idl/workflow.pb.h"

#include <boost/uuid/uuid_io.hpp>
#include <gtest/gtest.h>

namespace nuvex::orvo::workflow {
namespace {

using service::workflow::proto::WorkflowEvent;

TEST(WorkflowEventTest, ValuePrecedence) {
    WorkflowEvent event;
    event.set_id("sign");
    EXPECT_FALSE(workflowEventValueToAny(event).value.has_value());
    EXPECT_EQ(workflowEventValueToAny(event).name, "sign");

    (*event.mutable_document_data()->mutable_fields())["a"].set_number_value(1);
    EXPECT_EQ(std::any_cast<std::string>(workflowEventValueToAny(event).value), R"({"a":1})");
    // The braces are accepted on input and absent from the printed uuid.
    event.set_uuid_value("{01234567-89ab-cdef-0123-456789abcdef}");
    EXPECT_EQ(
        boost::uuids::to_string(std::any_cast<boost::uuids::uuid>(workflowEventValueToAny(event).value)),
        "01234567-89ab-cdef-0123-456789abcdef");
    event.set_integer_value(-4);
    EXPECT_EQ(std::any_cast<std::int64_t>(workflowEventValueToAny(event).value), -4);
    event.set_string_value("text");
    EXPECT_EQ(std::any_cast<std::string>(workflowEventValueToAny(event).value), "text");
    (*event.mutable_json_value()->mutable_fields())["b"].set_string_value("c");
    EXPECT_EQ(std::any_cast<std::string>(workflowEventValueToAny(event).value), R"({"b":"c"})");
    EXPECT_FALSE(workflowEventValueToAny(event).context.uuid);

    // A fresh event is needed: on the first one the JSON value would win and hide the malformed
    // uuid.
    WorkflowEvent bad;
    bad.set_uuid_value("nope");
    EXPECT_THROW(workflowEventValueToAny(bad), std::runtime_error);
}

}  // namespace
}  // namespace nuvex::orvo::workflow
