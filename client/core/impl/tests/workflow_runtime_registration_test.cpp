// The core run-time's registry: everything the service's run-time registers,
// then the core's own actions, family by family as they are built.
#include "core/core_actions.h"
#include "core/workflow_runtime.h"
#include "testing/error_matchers.h"

#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

namespace nuvex::orvo::client::core {
namespace {

// Tells which of the parser's two registries must hold the name: functors or sequences.
enum class Kind { Functor, Sequence };

// The family is compared as text with the entries of kPending, so a pending family has to be
// spelled there exactly as in its rows.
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
const std::set<std::string> kPending = {};

// A declared default in the notation of the table below.
std::string render(const std::any& value) {
    // The pointer form of any_cast gives null unless the stored type matches exactly; nothing is
    // converted. A default held as an int, for example, does not match the unsigned long long
    // branch and falls through to the last line.
    if (const auto* text = std::any_cast<std::string>(&value)) return "\"" + *text + "\"";
    if (const auto* flag = std::any_cast<bool>(&value)) return *flag ? "true" : "false";
    if (const auto* number = std::any_cast<unsigned long long>(&value)) return std::to_string(*number);
    // Lists show only whether they are empty. That is enough for the table below, where each list
    // default is "[]"; a default list with contents would show as "[...]" and fail the comparison.
    if (const auto* list = std::any_cast<declared::Values>(&value)) return list->empty() ? "[]" : "[...]";
    if (const auto* list = std::any_cast<declared::Uuids>(&value)) return list->empty() ? "[]" : "[...]";
    // The nil id gets a short word of its own, as in the license_id=nil default of
    // set_license_field; another id would be written out in full.
    if (const auto* id = std::any_cast<declared::Uuid>(&value)) return id->is_nil() ? "nil" : to_string(*id);
    // A date that is not set is tested for first and given a fixed text, which the from_date and
    // to_date defaults of schedule_time_slot_enumerator use.
    if (const auto* date = std::any_cast<declared::Date>(&value))
        return date->is_not_a_date() ? "not-a-date-time" : to_simple_string(*date);
    // Handles, filters and errors show only whether they are set. The table expects "null" for
    // each of them, so a default that points to something makes the comparison fail.
    if (const auto* handle = std::any_cast<declared::Handle>(&value)) return *handle ? "workflow" : "null";
    if (const auto* filter = std::any_cast<declared::Filter>(&value)) return *filter ? "filter" : "null";
    if (const auto* error = std::any_cast<std::exception_ptr>(&value)) return *error ? "error" : "null";
    // These two are recognised by type alone and read "{}" whatever they contain.
    if (std::any_cast<HtmlReplaceParams>(&value) || std::any_cast<PdfParams>(&value)) return "{}";
    // A type with no branch above shows its implementation-defined name in angle brackets. No
    // entry in the table looks like that, so a new kind of default fails the test and names its
    // type until a branch is added here.
    return "<" + std::string(value.type().name()) + ">";
}

// One row holds what is expected of an action next to the function that reads the same facts from
// a live object. The concrete class is hidden inside that function, so rows for different classes
// fit in one table.
struct Shape {
    const char* name;
    const std::type_info* type;
    std::string arguments;  // in order, comma-separated
    std::string defaults;   // name=value, in argument order
    std::function<void(const abstract_workflow::IFunctor<workflow::Traits>&, std::string&, std::string&)>
        read;
};

// The class T is used twice: its typeid is what the created object is compared with, and the
// reader casts to it. Keeping a pointer to the typeid is fine because such objects last as long as
// the program.
template <class T>
Shape shape(const char* name, std::string arguments, std::string defaults) {
    return {name, &typeid(T), std::move(arguments), std::move(defaults),
            [](const abstract_workflow::IFunctor<workflow::Traits>& action, std::string& names,
               std::string& values) {
                // The registry hands out the interface, but the indexes and defaults are read from
                // the concrete class. An object of another class makes this throw std::bad_cast.
                const auto& functor = dynamic_cast<const T&>(action);
                // The functor maps names to positions, and this turns the map round. For
                // upload_file, file_id at 0 and content at 1 become "file_id,content". The
                // positions must run from 0 without gaps: one at or past the count makes at()
                // throw, and a skipped one leaves an empty name in the list.
                std::vector<std::string> byIndex(functor.argumentIndexes.size());
                for (const auto& [argument, index] : functor.argumentIndexes) byIndex.at(index) = argument;
                // The map sorts by position, so the text does not depend on the order in which the
                // defaults are stored. For set_file_status, positions 2, 3 and 4 give
                // error=null,error_message="",clear_last_error=true, and the first two arguments,
                // having no default, do not appear.
                std::map<unsigned, std::string> shown;
                for (const auto& [index, binding] : functor.defaultArguments)
                    shown[index] = byIndex.at(index) + "=" + render(std::get<0>(binding));
                // Both strings are appended to, and a comma is added only when there is already
                // some text, so the caller must pass them in empty. An action without arguments,
                // such as organization_profile, leaves both empty.
                for (const auto& argument : byIndex) names += (names.empty() ? "" : ",") + argument;
                for (const auto& [index, text] : shown) values += (values.empty() ? "" : ",") + text;
            }};
}

// Argument names in order and the declared defaults of every core functor.
const std::vector<Shape>& shapes() {
    // Built on the first call and kept for the rest of the program, which makes the returned
    // reference safe to hold. Only functors are listed: the two sequences in kCoreActions have no
    // row here and are checked by class in the last test. The order of rows does not matter, since
    // each is looked up by name, but the order of arguments within a row does.
    static const std::vector<Shape> table = {
        shape<LinkWorkflows>("link_workflows", "left_workflow_id,right_workflow_id,link", R"()"),
        shape<WorkflowEnumerator>("workflow_enumerator",
                                  "id,external_id,type,state,removed,document_data_filter,types,exclude_"
                                  "types,states,exported,exported_at_min,exported_at_max,params",
                                  R"(params=[])"),
        shape<GetServiceSettings>("get_service_settings", "type", R"()"),
        shape<PersonProfile>("person_profile", "workflow", R"(workflow=null)"),
        shape<OrganizationProfile>("organization_profile", "", R"()"),
        shape<SetWorkflowParent>("set_workflow_parent", "workflow,parent_workflow", R"()"),
        shape<SetWorkflowExported>("set_workflow_exported", "workflow_ids,exported", R"()"),
        shape<AddWorkflowResponse>("add_workflow_response", "workflow,response", R"()"),
        shape<SetExpiresAt>("set_expires_at", "workflow,expires_at", R"()"),
        shape<ReloadExpiresAt>("reload_expires_at", "workflow", R"()"),
        shape<ClearLicenseUpdates>("clear_license_updates", "ogrn,update_date", R"()"),
        shape<SetLicenseUpdates>("set_license_updates", "ogrn,inn,update_date,updates", R"()"),
        shape<LicenseInfoByInn>("license_info_by_inn", "inn", R"()"),
        shape<LicenseInfoByOgrn>("license_info_by_ogrn", "ogrn", R"()"),
        shape<SetLicenseField>("set_license_field", "license_ids,license_id,values",
                               R"(license_ids=[],license_id=nil)"),
        shape<SetLicenseFieldByNumberDateOgrn>("set_license_field_by_number_date_ogrn",
                                               "number,date,ogrn,values", R"()"),
        shape<EnumLicenses>(
            "enum_licenses",
            "esia_dispatch,erul_dispatch_change,erul_dispatch_additional,fns_dispatch,page_num,page_size",
            R"()"),
        shape<GetLicenseCopyActPrintForm>("get_license_copy_act_print_form",
                                          "license_type,workflow_type,request_date_time,company_full_name,"
                                          "person_fio,license_number,inn,ogrn",
                                          R"()"),
        shape<GetExtractFromLicenseRegister>("get_extract_from_license_register",
                                             "license_type,workflow_type,request_date_time,company_full_name,"
                                             "person_fio,license_number,inn,ogrn",
                                             R"()"),
        shape<FindReferenceBookItem>("find_reference_book_item", "ref,role,value", R"()"),
        shape<RefItemsEnumerator>("ref_items_enumerator",
                                  "ref_name,select_attributes,filter,order_by,page_num,page_size",
                                  R"(select_attributes=[],filter=null,order_by=[],page_num=0,page_size=0)"),
        shape<BookScheduleTimeSlot>("book_schedule_time_slot",
                                    "slot_id,preliminary,book_id,customer_info,order_id,booking_workflow",
                                    R"(customer_info="",order_id="",booking_workflow=null)"),
        shape<ScheduleTimeSlotById>("schedule_time_slot_by_id", "slot_id", R"()"),
        shape<FindScheduleTimeSlot>("find_schedule_time_slot", "book_id,esia_id", R"()"),
        shape<FindScheduleTimeSlotByOrderId>("find_schedule_time_slot_by_order_id", "order_id", R"()"),
        shape<FreeScheduleTimeSlot>("free_schedule_time_slot", "slot_id", R"()"),
        shape<FinishScheduleTimeSlot>("finish_schedule_time_slot", "slot_id,status,statusMessage", R"()"),
        shape<AttachWorkflowToBookingSlot>("attach_workflow_to_booking_slot", "workflow,slot_id",
                                           R"(workflow=null)"),
        shape<ScheduleTimeSlotEnumerator>(
            "schedule_time_slot_enumerator",
            "state,service_id,area_id,workflow_id,filter,from_date,to_date,limit",
            R"(service_id=[],area_id=[],filter=null,from_date=not-a-date-time,to_date=not-a-date-time,limit=0)"),
        shape<EpguHistoryItemEnumerator>("epgu_history_item_enumerator", "params", R"(params=[])"),
        shape<SetEpguHistoryItemProcessed>("set_epgu_history_item_processed",
                                           "history_item_id,epgu_workflow_id,person_group_id", R"()"),
        shape<FileUploader>("file_uploader", "content", R"()"),
        shape<SetFile>("set_file", "file_id", R"()"),
        shape<DownloadFile>("download_file", "file_id", R"()"),
        shape<UploadFile>("upload_file", "file_id,content", R"(file_id="")"),
        shape<SetFileStatus>("set_file_status", "file_id,status,error,error_message,clear_last_error",
                             R"(error=null,error_message="",clear_last_error=true)"),
        shape<SetFileSignature>("set_file_signature", "file_id,hash,pkcs7", R"()"),
        shape<FilesEnumerator>("files_enumerator", "status,params", R"(params=[])"),
        shape<S3Download>("s3_download", "url,username,password,bucket,key", R"()"),
        shape<S3Upload>("s3_upload", "url,username,password,bucket,key,content", R"()"),
        shape<ThrowErrorWithFile>("throw_error_with_file", "content,msg", R"()"),
        shape<SaveStatusDetails>("save_status_details", "workflow,status,status_details,sender,external_id",
                                 R"(workflow=null,status_details="",sender="",external_id="")"),
        shape<GetNextState>("get_next_state", "xml,workflow,default_state", R"(workflow=null)"),
        shape<CorrectionReceived>("correction_received", "workflow", R"(workflow=null)"),
        shape<StartWaitForCorrection>("start_wait_for_correction", "workflow", R"(workflow=null)"),
        shape<HtmlToPdf>("html_to_pdf", "html_bytes,pdf_params", R"(pdf_params={})"),
        shape<PdfGlobalParam>("pdf_global_param", "key,value", R"()"),
        shape<PdfObjectParam>("pdf_object_param", "key,value", R"()"),
        shape<PrepareHtml>("prepare_html", "html_bytes,replace_params,numbering_pattern",
                           R"(replace_params={},numbering_pattern="")"),
        shape<HtmlReplaceParamFunc>("html_replace_param", "before,after", R"()"),
    };
    return table;
}

// The service's run-time, storage aside, for its registry.
class ServiceRuntime final : public workflow::Runtime {
public:
    // The empty overrides are there so that the class can be created at all. The test only reads
    // the names registered by the base class and runs no workflow, so nothing depends on what
    // these functions do.
    void saveEpguStatusHistory(workflow::Workflow&) override {}
    void persistAsync(workflow::Workflow&, abstract_workflow::YieldContext) override {}
    void persistWorkflowData(workflow::Workflow&) override {}
    // With no storage behind this run-time there is nothing to load, so both load functions answer
    // with a null workflow.
    workflow::WorkflowPtr loadWorkflowAsync(const boost::uuids::uuid&,
                                            abstract_workflow::YieldContext) override {
        return nullptr;
    }
    workflow::WorkflowPtr loadWorkflow(const boost::uuids::uuid&) override { return nullptr; }
    void reloadWorkflowData(const workflow::WorkflowPtr&) override {}
    void reloadAsync(const workflow::WorkflowPtr&, abstract_workflow::YieldContext) override {}
};

// Works for functors and sequences alike, as it needs only the creators map. The names are copied
// into an ordered set, so two registries can be compared whatever their order of registration, and
// the caller may remove names without touching the registry.
template <class Registry>
std::set<std::string> names(const Registry& registry) {
    std::set<std::string> result;
    for (const auto& [name, creator] : registry.creators) result.insert(name);
    return result;
}

TEST(WorkflowRuntimeRegistrationTest, TheServicesActionsThenTheCoresBuiltFamilies) {
    std::set<std::string> core;
    // The insert reports false for a name already present, so a row entered twice in the table is
    // caught by name. The count that follows catches a row that was added or dropped without
    // changing the number.
    for (const auto& row : kCoreActions) EXPECT_TRUE(core.insert(row.name).second) << row.name;
    EXPECT_EQ(core.size(), 52u);

    WorkflowRuntime runtime(std::make_shared<EventBroadcast>());
    ServiceRuntime service;
    // These are copies, and the loop takes the core's names out of them. What is left should be
    // the service's part alone.
    auto functors = names(runtime.parser().functors);
    auto sequences = names(runtime.parser().sequences);
    for (const auto& row : kCoreActions) {
        // True for every row while kPending is empty. Once a family is listed there, the check
        // turns round and its names must be absent from the registry.
        const bool built = !kPending.count(row.family);
        // The name is looked for only in the set of its own kind, so an action registered as a
        // functor but listed as a sequence fails here.
        EXPECT_EQ((row.kind == Kind::Functor ? functors : sequences).count(row.name) != 0, built) << row.name;
        // Removed from both sets, so a name found under the wrong kind is reported once above and
        // does not show up again in the comparison after the loop.
        functors.erase(row.name);
        sequences.erase(row.name);
    }
    // Equality works in both directions. A service action that the core run-time lacks is missing
    // on the left, and a core action that nobody added to kCoreActions is left over there.
    // Registering a new core action therefore means adding its row to the table and raising the
    // expected count.
    EXPECT_EQ(functors, names(service.parser().functors));
    EXPECT_EQ(sequences, names(service.parser().sequences));
    EXPECT_TRUE(runtime.environment().logger());
}

// Creates every listed functor through the registry, as a loaded definition would, and compares
// its class, argument names and defaults with the table. These names are what workflow definitions
// are written against, so renaming or reordering one shows up here. The name tried at the end of
// each round, "Msg", differs only in case from the msg argument of throw_error_with_file and must
// be refused there as well.
TEST(WorkflowRuntimeRegistrationTest, EachCoreActionHasItsClassArgumentsAndDefaults) {
    WorkflowRuntime runtime(std::make_shared<EventBroadcast>());
    // The 52 core actions less the two sequences. A new functor that is added to kCoreActions but
    // not to shapes() is not noticed by the loop, so this number has to be raised together with
    // the new row.
    EXPECT_EQ(shapes().size(), 50u);
    for (const auto& row : shapes()) {
        SCOPED_TRACE(row.name);
        const auto* creator = runtime.parser().functors.find(row.name);
        // A failing ASSERT ends the whole test, not just this round, because the next line would
        // use a null creator. The trace above says which action was missing.
        ASSERT_TRUE(creator);
        auto action = creator->createShared();
        // Dereferencing gives the dynamic type, and the match must be exact: a class derived from
        // the expected one does not pass.
        EXPECT_TRUE(typeid(*action) == *row.type);
        // Each call must make a new object, or arguments bound for one step of a workflow would
        // show up in another. The first object is still held here, so the second cannot happen to
        // get the same address.
        EXPECT_NE(creator->createShared(), action);
        // Declared inside the loop so that each round starts with empty strings, which the reader
        // needs because it appends.
        std::string names, defaults;
        row.read(*action, names, defaults);
        EXPECT_EQ(names, row.arguments);
        EXPECT_EQ(defaults, row.defaults);
        // Names are exact: another one fails when the definition is loaded.
        EXPECT_THAT(
            [&] { action->setArgument("Msg", abstract_workflow::ArgumentBinding<workflow::Traits>()); },
            ::nuvex::orvo::testing::ThrowsError(abstract_workflow::errorCategory(),
                                                abstract_workflow::Error::InvalidArgumentName));
    }
    // The sequences live in their own registry and have no named arguments in the table, so only
    // their presence and their exact class are checked.
    const auto* pdf = runtime.parser().sequences.find("pdf_param_collection");
    const auto* html = runtime.parser().sequences.find("html_replace_collection");
    // Both pointers are tested before either is used, since the lines below dereference them.
    ASSERT_TRUE(pdf && html);
    EXPECT_TRUE(typeid(*pdf->createShared()) == typeid(PdfParamCollection));
    EXPECT_TRUE(typeid(*html->createShared()) == typeid(HtmlReplaceCollection));
}

}  // namespace
}  // namespace nuvex::orvo::client::core
