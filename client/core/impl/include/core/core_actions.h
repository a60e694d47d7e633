// The core's own workflow actions: the classes that serve the declarations
// of workflow/platform_actions.h in a person's run-time, and the step that
// registers them.
//
// Four of them reach the platform through the request factory of the
// run-time of the workflow they work for, suspending the event's coroutine
// while the transfer runs: "link_workflows", "workflow_enumerator",
// "get_service_settings" and "person_profile". "throw_error_with_file"
// always fails, the two collections gather their children's values, and
// every other action binds and converts its arguments and returns the empty
// value of its result: the registers, files, S3 store, HTML and PDF
// services they name are not the core's.
//
// The action objects keep no state of their own and may run on several
// threads at once.
#pragma once

#include "workflow/platform_actions.h"

#include <memory>
#include <string>
#include <string_view>

namespace nuvex::orvo::client::core {

class WorkflowRuntime;

// Value types of the HTML and PDF actions. They carry nothing, every value
// equals every other.
struct HtmlReplaceParam {
    bool operator==(const HtmlReplaceParam&) const = default;
};
struct HtmlReplaceParams {
    bool operator==(const HtmlReplaceParams&) const = default;
};
struct PdfParam {
    bool operator==(const PdfParam&) const = default;
};
struct PdfParams {
    bool operator==(const PdfParams&) const = default;
};

namespace declared = workflow::action::declared;
using ActionContext = declared::Context;

// Workflows on the platform, profiles and service settings.
class LinkWorkflows final : public workflow::action::LinkWorkflows<LinkWorkflows> {
public:
    void operator()(ActionContext&, declared::Uuid, declared::Uuid, declared::Text) const override;
};

class WorkflowEnumerator final : public workflow::action::WorkflowEnumerator<WorkflowEnumerator> {
public:
    declared::Enumerator operator()(ActionContext&, declared::Uuid, declared::Text, declared::Text,
                                    declared::Text, declared::OptionalFlag, declared::Values,
                                    declared::Values, declared::Values, declared::Values,
                                    declared::OptionalFlag, declared::OptionalDateTime,
                                    declared::OptionalDateTime, declared::Values) const override;
};

class GetServiceSettings final : public workflow::action::GetServiceSettings<GetServiceSettings> {
public:
    declared::Settings operator()(ActionContext&, declared::Text) const override;
};

class PersonProfile final : public workflow::action::PersonProfile<PersonProfile> {
public:
    declared::Json operator()(ActionContext&, declared::Handle) const override;
};

class OrganizationProfile final : public workflow::action::OrganizationProfile<OrganizationProfile> {
public:
    declared::Json operator()(ActionContext&) const override;
};

class SetWorkflowParent final : public workflow::action::SetWorkflowParent<SetWorkflowParent> {
public:
    void operator()(ActionContext&, declared::Handle, declared::Handle) const override;
};

class SetWorkflowExported final : public workflow::action::SetWorkflowExported<SetWorkflowExported> {
public:
    void operator()(ActionContext&, declared::Uuids, bool) const override;
};

class AddWorkflowResponse final : public workflow::action::AddWorkflowResponse<AddWorkflowResponse> {
public:
    void operator()(ActionContext&, declared::Handle, declared::Text) const override;
};

class SetExpiresAt final : public workflow::action::SetExpiresAt<SetExpiresAt> {
public:
    void operator()(ActionContext&, declared::Handle, declared::Date) const override;
};

class ReloadExpiresAt final : public workflow::action::ReloadExpiresAt<ReloadExpiresAt> {
public:
    void operator()(ActionContext&, declared::Handle) const override;
};

// The register of issued licences.
class ClearLicenseUpdates final : public workflow::action::ClearLicenseUpdates<ClearLicenseUpdates> {
public:
    void operator()(ActionContext&, declared::Text, declared::Text) const override;
};

class SetLicenseUpdates final : public workflow::action::SetLicenseUpdates<SetLicenseUpdates> {
public:
    void operator()(ActionContext&, declared::Text, declared::Text, declared::Text,
                    declared::Text) const override;
};

class LicenseInfoByInn final : public workflow::action::LicenseInfoByInn<LicenseInfoByInn> {
public:
    declared::Json operator()(ActionContext&, declared::Text) const override;
};

class LicenseInfoByOgrn final : public workflow::action::LicenseInfoByOgrn<LicenseInfoByOgrn> {
public:
    declared::Json operator()(ActionContext&, declared::Text) const override;
};

class SetLicenseField final : public workflow::action::SetLicenseField<SetLicenseField> {
public:
    void operator()(ActionContext&, declared::Uuids, declared::Uuid, declared::Values) const override;
};

class SetLicenseFieldByNumberDateOgrn final
    : public workflow::action::SetLicenseFieldByNumberDateOgrn<SetLicenseFieldByNumberDateOgrn> {
public:
    void operator()(ActionContext&, declared::Text, declared::Date, declared::Text,
                    declared::Values) const override;
};

class EnumLicenses final : public workflow::action::EnumLicenses<EnumLicenses> {
public:
    declared::Enumerator operator()(ActionContext&, declared::OptionalFlag, declared::OptionalFlag,
                                    declared::OptionalFlag, declared::OptionalFlag, unsigned long long,
                                    unsigned long long) const override;
};

class GetLicenseCopyActPrintForm final
    : public workflow::action::GetLicenseCopyActPrintForm<GetLicenseCopyActPrintForm> {
public:
    declared::PrintForms operator()(ActionContext&, declared::Text, declared::Text, declared::DateTime,
                                    declared::Text, declared::Text, declared::Text, declared::Text,
                                    declared::Text) const override;
};

class GetExtractFromLicenseRegister final
    : public workflow::action::GetExtractFromLicenseRegister<GetExtractFromLicenseRegister> {
public:
    declared::PrintForms operator()(ActionContext&, declared::Text, declared::Text, declared::DateTime,
                                    declared::Text, declared::Text, declared::Text, declared::Text,
                                    declared::Text) const override;
};

// Reference books, time slots of the electronic queue and EPGU history.
class FindReferenceBookItem final : public workflow::action::FindReferenceBookItem<FindReferenceBookItem> {
public:
    declared::Json operator()(ActionContext&, declared::Text, declared::Text, declared::Text) const override;
};

class RefItemsEnumerator final : public workflow::action::RefItemsEnumerator<RefItemsEnumerator> {
public:
    declared::Enumerator operator()(ActionContext&, declared::Text, declared::Values, declared::Filter,
                                    declared::Values, unsigned long long, unsigned long long) const override;
};

class BookScheduleTimeSlot final : public workflow::action::BookScheduleTimeSlot<BookScheduleTimeSlot> {
public:
    declared::Pair operator()(ActionContext&, declared::Text, bool, declared::Text, declared::Text,
                              declared::Text, declared::Handle) const override;
};

class ScheduleTimeSlotById final : public workflow::action::ScheduleTimeSlotById<ScheduleTimeSlotById> {
public:
    workflow::ScheduleTimeSlot operator()(ActionContext&, declared::Text) const override;
};

class FindScheduleTimeSlot final : public workflow::action::FindScheduleTimeSlot<FindScheduleTimeSlot> {
public:
    declared::Pair operator()(ActionContext&, declared::Text, declared::Text) const override;
};

class FindScheduleTimeSlotByOrderId final
    : public workflow::action::FindScheduleTimeSlotByOrderId<FindScheduleTimeSlotByOrderId> {
public:
    declared::Pair operator()(ActionContext&, declared::Text) const override;
};

class FreeScheduleTimeSlot final : public workflow::action::FreeScheduleTimeSlot<FreeScheduleTimeSlot> {
public:
    void operator()(ActionContext&, declared::Uuid) const override;
};

class FinishScheduleTimeSlot final : public workflow::action::FinishScheduleTimeSlot<FinishScheduleTimeSlot> {
public:
    void operator()(ActionContext&, declared::Uuid, declared::Text, declared::Text) const override;
};

class AttachWorkflowToBookingSlot final
    : public workflow::action::AttachWorkflowToBookingSlot<AttachWorkflowToBookingSlot> {
public:
    declared::Pair operator()(ActionContext&, declared::Handle, declared::Uuid) const override;
};

class ScheduleTimeSlotEnumerator final
    : public workflow::action::ScheduleTimeSlotEnumerator<ScheduleTimeSlotEnumerator> {
public:
    declared::Enumerator operator()(ActionContext&, declared::Text, declared::Values, declared::Values,
                                    declared::Uuid, declared::Filter, declared::Date, declared::Date,
                                    unsigned long long) const override;
};

class EpguHistoryItemEnumerator final
    : public workflow::action::EpguHistoryItemEnumerator<EpguHistoryItemEnumerator> {
public:
    declared::Enumerator operator()(ActionContext&, declared::Values) const override;
};

class SetEpguHistoryItemProcessed final
    : public workflow::action::SetEpguHistoryItemProcessed<SetEpguHistoryItemProcessed> {
public:
    void operator()(ActionContext&, declared::Uuid, declared::Uuid, std::any) const override;
};

// Files and S3.
class FileUploader final : public workflow::action::FileUploader<FileUploader> {
public:
    declared::Text operator()(ActionContext&, std::any) const override;
};

class SetFile final : public workflow::action::SetFile<SetFile> {
public:
    void operator()(ActionContext&, declared::Text) const override;
};

class DownloadFile final : public workflow::action::DownloadFile<DownloadFile> {
public:
    declared::Bytes operator()(ActionContext&, declared::Text) const override;
};

class UploadFile final : public workflow::action::UploadFile<UploadFile> {
public:
    declared::Text operator()(ActionContext&, declared::Text, declared::Bytes) const override;
};

class SetFileStatus final : public workflow::action::SetFileStatus<SetFileStatus> {
public:
    void operator()(ActionContext&, declared::Text, declared::Text, std::exception_ptr, declared::Text,
                    bool) const override;
};

class SetFileSignature final : public workflow::action::SetFileSignature<SetFileSignature> {
public:
    void operator()(ActionContext&, declared::Text, declared::Bytes, declared::Text) const override;
};

class FilesEnumerator final : public workflow::action::FilesEnumerator<FilesEnumerator> {
public:
    declared::Enumerator operator()(ActionContext&, declared::Text, declared::Values) const override;
};

class S3Download final : public workflow::action::S3Download<S3Download> {
public:
    std::any execute(ActionContext& context) const override;
    declared::Bytes operator()(ActionContext&, declared::Text, declared::Text, declared::Text, declared::Text,
                               declared::Text) const override;
};

class S3Upload final : public workflow::action::S3Upload<S3Upload> {
public:
    std::any execute(ActionContext& context) const override;
    void operator()(ActionContext&, declared::Text, declared::Text, declared::Text, declared::Text,
                    declared::Text, declared::Bytes) const override;
};

// Status details and corrections.
class ThrowErrorWithFile final : public workflow::action::ThrowErrorWithFile<ThrowErrorWithFile> {
public:
    void operator()(ActionContext&, std::any, declared::Text) const override;
};

class SaveStatusDetails final : public workflow::action::SaveStatusDetails<SaveStatusDetails> {
public:
    void operator()(ActionContext&, declared::Handle, declared::Text, declared::Text, declared::Text,
                    declared::Text) const override;
};

class GetNextState final : public workflow::action::GetNextState<GetNextState> {
public:
    declared::Text operator()(ActionContext&, declared::Xml, declared::Handle, declared::Text) const override;
};

class CorrectionReceived final : public workflow::action::CorrectionReceived<CorrectionReceived> {
public:
    void operator()(ActionContext&, declared::Handle) const override;
};

class StartWaitForCorrection final : public workflow::action::StartWaitForCorrection<StartWaitForCorrection> {
public:
    void operator()(ActionContext&, declared::Handle) const override;
};

// HTML and PDF.
class HtmlReplaceParamFunc final
    : public workflow::action::HtmlReplaceParamFunc<HtmlReplaceParamFunc, HtmlReplaceParam> {
public:
    HtmlReplaceParam operator()(ActionContext&, declared::Text, declared::Text) const override;
};

class PrepareHtml final : public workflow::action::PrepareHtml<PrepareHtml, HtmlReplaceParams> {
public:
    declared::Bytes operator()(ActionContext&, declared::Bytes, HtmlReplaceParams,
                               declared::Text) const override;
};

class PdfGlobalParam final : public workflow::action::PdfGlobalParam<PdfGlobalParam, PdfParam> {
public:
    PdfParam operator()(ActionContext&, declared::Text, declared::Text) const override;
};

class PdfObjectParam final : public workflow::action::PdfObjectParam<PdfObjectParam, PdfParam> {
public:
    PdfParam operator()(ActionContext&, declared::Text, declared::Text) const override;
};

class HtmlToPdf final : public workflow::action::HtmlToPdf<HtmlToPdf, PdfParams> {
public:
    declared::Bytes operator()(ActionContext&, declared::Bytes, PdfParams) const override;
};

class HtmlReplaceCollection final : public workflow::action::HtmlReplaceCollection<HtmlReplaceParams> {};
class PdfParamCollection final : public workflow::action::PdfParamCollection<PdfParam> {};

// The settings of services of `type` in the body of the platform's
// getServiceSettings answer (what "get_service_settings" returns): a fresh
// record when the body is empty, does not parse as JSON or holds no
// "service_settings" array. Any depth of nesting is read without recursion.
std::shared_ptr<workflow::action::ServiceSettings> readServiceSettings(std::string_view body,
                                                                       const std::string& type);

// Whether an argument of this name carries a secret: one of its words
// (split at "_") is "password", "pin" or "token", in any letter case.
bool isSecretArgumentName(std::string_view name);
// The value text of `argument` as it may leave the run-time: a mask for a
// secret that is not empty.
const std::string& shownArgumentValue(const abstract_workflow::ArgumentDebugInfo& argument);
// Replaces the value text of every secret argument of `record` that is not
// empty with a mask. Debug records pass through it before they leave the
// run-time, and the S3 actions pass their own through it at once.
void maskSecretArguments(abstract_workflow::ActionDebugInfo& record);

// Registers the 52 actions in the run-time's registries, in the core's order.
void registerCoreActions(WorkflowRuntime& runtime);

}  // namespace nuvex::orvo::client::core
