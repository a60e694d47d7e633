// The core run-time's registry: everything the service's run-time registers,
// then the core's own actions, family by family as they are built.
#include "core/workflow_runtime.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace nuvex::orvo::client::core {
namespace {

enum class Kind { Functor, Sequence };

struct Row {
    const char* name;
    Kind kind;
    const char* family;
};

// In registration order.
const Row kCoreActions[] = {
    {"workflow_enumerator", Kind::Functor, "workflows and settings"},
    {"get_service_settings", Kind::Functor, "workflows and settings"},
    {"epgu_history_item_enumerator", Kind::Functor, "reference books and time slots"},
    {"set_epgu_history_item_processed", Kind::Functor, "reference books and time slots"},
    {"person_profile", Kind::Functor, "workflows and settings"},
    {"file_uploader", Kind::Functor, "files and S3"},
    {"throw_error_with_file", Kind::Functor, "status and corrections"},
    {"save_status_details", Kind::Functor, "status and corrections"},
    {"get_next_state", Kind::Functor, "status and corrections"},
    {"start_wait_for_correction", Kind::Functor, "status and corrections"},
    {"correction_received", Kind::Functor, "status and corrections"},
    {"ref_items_enumerator", Kind::Functor, "reference books and time slots"},
    {"schedule_time_slot_enumerator", Kind::Functor, "reference books and time slots"},
    {"organization_profile", Kind::Functor, "workflows and settings"},
    {"book_schedule_time_slot", Kind::Functor, "reference books and time slots"},
    {"schedule_time_slot_by_id", Kind::Functor, "reference books and time slots"},
    {"find_schedule_time_slot", Kind::Functor, "reference books and time slots"},
    {"find_schedule_time_slot_by_order_id", Kind::Functor, "reference books and time slots"},
    {"free_schedule_time_slot", Kind::Functor, "reference books and time slots"},
    {"finish_schedule_time_slot", Kind::Functor, "reference books and time slots"},
    {"attach_workflow_to_booking_slot", Kind::Functor, "reference books and time slots"},
    {"link_workflows", Kind::Functor, "workflows and settings"},
    {"reload_expires_at", Kind::Functor, "workflows and settings"},
    {"set_expires_at", Kind::Functor, "workflows and settings"},
    {"set_workflow_parent", Kind::Functor, "workflows and settings"},
    {"get_extract_from_license_register", Kind::Functor, "licence register"},
    {"get_license_copy_act_print_form", Kind::Functor, "licence register"},
    {"enum_licenses", Kind::Functor, "licence register"},
    {"set_license_field", Kind::Functor, "licence register"},
    {"set_license_field_by_number_date_ogrn", Kind::Functor, "licence register"},
    {"add_workflow_response", Kind::Functor, "workflows and settings"},
    {"set_workflow_exported", Kind::Functor, "workflows and settings"},
    {"find_reference_book_item", Kind::Functor, "reference books and time slots"},
    {"license_info_by_ogrn", Kind::Functor, "licence register"},
    {"license_info_by_inn", Kind::Functor, "licence register"},
    {"set_license_updates", Kind::Functor, "licence register"},
    {"clear_license_updates", Kind::Functor, "licence register"},
    {"files_enumerator", Kind::Functor, "files and S3"},
    {"set_file_signature", Kind::Functor, "files and S3"},
    {"set_file_status", Kind::Functor, "files and S3"},
    {"upload_file", Kind::Functor, "files and S3"},
    {"download_file", Kind::Functor, "files and S3"},
    {"set_file", Kind::Functor, "files and S3"},
    {"html_to_pdf", Kind::Functor, "HTML and PDF"},
    {"pdf_global_param", Kind::Functor, "HTML and PDF"},
    {"pdf_object_param", Kind::Functor, "HTML and PDF"},
    {"pdf_param_collection", Kind::Sequence, "HTML and PDF"},
    {"prepare_html", Kind::Functor, "HTML and PDF"},
    {"html_replace_param", Kind::Functor, "HTML and PDF"},
    {"html_replace_collection", Kind::Sequence, "HTML and PDF"},
    {"s3_upload", Kind::Functor, "files and S3"},
    {"s3_download", Kind::Functor, "files and S3"},
};

// Families not built yet: none of their names may be registered.
const std::set<std::string> kPending = {
    "workflows and settings", "licence register", "reference books and time slots",
    "files and S3",           "HTML and PDF",     "status and corrections"};

// The service's run-time, storage aside, for its registry.
class ServiceRuntime final : public workflow::Runtime {
public:
    void saveEpguStatusHistory(workflow::Workflow&) override {}
    void persistAsync(workflow::Workflow&, abstract_workflow::YieldContext) override {}
    void persistWorkflowData(workflow::Workflow&) override {}
    workflow::WorkflowPtr loadWorkflowAsync(const boost::uuids::uuid&,
                                            abstract_workflow::YieldContext) override {
        return nullptr;
    }
    workflow::WorkflowPtr loadWorkflow(const boost::uuids::uuid&) override { return nullptr; }
    void reloadWorkflowData(const workflow::WorkflowPtr&) override {}
    void reloadAsync(const workflow::WorkflowPtr&, abstract_workflow::YieldContext) override {}
};

template <class Registry>
std::set<std::string> names(const Registry& registry) {
    std::set<std::string> result;
    for (const auto& [name, creator] : registry.creators) result.insert(name);
    return result;
}

TEST(WorkflowRuntimeRegistrationTest, TheServicesActionsThenTheCoresBuiltFamilies) {
    std::set<std::string> core;
    for (const auto& row : kCoreActions) EXPECT_TRUE(core.insert(row.name).second) << row.name;
    EXPECT_EQ(core.size(), 52u);

    WorkflowRuntime runtime(std::make_shared<EventBroadcast>());
    ServiceRuntime service;
    auto functors = names(runtime.parser().functors);
    auto sequences = names(runtime.parser().sequences);
    for (const auto& row : kCoreActions) {
        const bool built = !kPending.count(row.family);
        EXPECT_EQ((row.kind == Kind::Functor ? functors : sequences).count(row.name) != 0, built) << row.name;
        functors.erase(row.name);
        sequences.erase(row.name);
    }
    EXPECT_EQ(functors, names(service.parser().functors));
    EXPECT_EQ(sequences, names(service.parser().sequences));
    EXPECT_TRUE(runtime.environment().logger());
}

}  // namespace
}  // namespace nuvex::orvo::client::core
