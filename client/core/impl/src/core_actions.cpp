#include "core/core_actions.h"

#include "remote_call.h"

#include "abstract_workflow/error.h"
#include "core/service_context.h"
#include "core/workflow_runtime.h"
#include "orvo/services/data/interface/idl/data.pb.h"
#include "pbrpc/stub.h"
#include "utils/errors/client_core.h"
#include "utils/exception.h"
#include "utils/log.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <any>
#include <cstdint>
#include <typeinfo>
#include <utility>
#include <vector>

namespace nuvex::orvo::client::core {

namespace data = service::data::proto;
using WorkflowError = abstract_workflow::Error;

namespace {

const std::string kLinkWorkflowsPath = "/nuvex/orvo/service/workflow/linkWorkflows";
const std::string kServiceSettingsPath = "/nuvex/orvo/service/settings/getServiceSettings";
const std::string kPersonProfilePath = "/nuvex/orvo/service/settings/getPersonProfile";

// Platform JSON is parsed without recursion, so that no nesting depth can
// exhaust a coroutine's stack.
constexpr unsigned kParseFlags = rapidjson::kParseIterativeFlag;

const std::string& dataServicePath() {
    static const std::string path = pbrpc::servicePath(data::Data::descriptor()->full_name());
    return path;
}

// The core run-time that `workflow` runs in; none: abstract_workflow 7.
WorkflowRuntime& runtimeOf(const workflow::WorkflowPtr& workflow) {
    if (!workflow) ORVO_THROW(Exception(WorkflowError::WorkflowNotStarted));
    auto* runtime = dynamic_cast<WorkflowRuntime*>(&workflow->runtime());
    if (!runtime) ORVO_THROW(Exception(WorkflowError::WorkflowNotStarted));
    return *runtime;
}

// The compact JSON text of `root`, written without recursion (RapidJSON's
// own Accept recurses once per level).
std::string compactJson(const rapidjson::Value& root) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    struct Frame {
        const rapidjson::Value* container;
        rapidjson::SizeType next;
    };
    std::vector<Frame> stack;
    auto scalar = [&](const rapidjson::Value& value) {
        switch (value.GetType()) {
            case rapidjson::kNullType:
                writer.Null();
                break;
            case rapidjson::kFalseType:
                writer.Bool(false);
                break;
            case rapidjson::kTrueType:
                writer.Bool(true);
                break;
            case rapidjson::kStringType:
                writer.String(value.GetString(), value.GetStringLength());
                break;
            default:  // a number, written as Accept writes it
                if (value.IsDouble())
                    writer.Double(value.GetDouble());
                else if (value.IsInt())
                    writer.Int(value.GetInt());
                else if (value.IsUint())
                    writer.Uint(value.GetUint());
                else if (value.IsInt64())
                    writer.Int64(value.GetInt64());
                else
                    writer.Uint64(value.GetUint64());
        }
    };
    auto enter = [&](const rapidjson::Value& value) {
        if (value.IsObject()) {
            writer.StartObject();
            stack.push_back({&value, 0});
        } else if (value.IsArray()) {
            writer.StartArray();
            stack.push_back({&value, 0});
        } else {
            scalar(value);
        }
    };
    enter(root);
    while (!stack.empty()) {
        Frame& frame = stack.back();
        const rapidjson::Value& container = *frame.container;
        if (container.IsObject()) {
            if (frame.next == container.MemberCount()) {
                writer.EndObject();
                stack.pop_back();
                continue;
            }
            const auto& member = *(container.MemberBegin() + frame.next++);
            writer.Key(member.name.GetString(), member.name.GetStringLength());
            enter(member.value);
        } else {
            if (frame.next == container.Size()) {
                writer.EndArray();
                stack.pop_back();
                continue;
            }
            enter(container[frame.next++]);
        }
    }
    return std::string(buffer.GetString(), buffer.GetSize());
}

std::optional<std::string> textOf(const rapidjson::Value& object, const char* name) {
    auto it = object.FindMember(name);
    if (it == object.MemberEnd() || !it->value.IsString()) return std::nullopt;
    return std::string(it->value.GetString(), it->value.GetStringLength());
}

std::string trimmed(const std::string& text) {
    const char* const blanks = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Whole seconds since 1970-01-01 00:00:00, the fraction dropped; an earlier
// or special time has no such number: abstract_workflow 10 naming `argument`.
std::uint64_t epochSeconds(const boost::posix_time::ptime& time, const char* argument) {
    static const boost::posix_time::ptime epoch(boost::gregorian::date(1970, 1, 1));
    if (time.is_special() || time < epoch)
        ORVO_THROW(Exception(WorkflowError::InvalidArgument) << SpecificErrorMessage(argument));
    return static_cast<std::uint64_t>((time - epoch).total_seconds());
}

// Only the 64-bit integer types count.
std::optional<std::int64_t> int64Of(const std::any& value) {
    if (const auto* held = std::any_cast<long>(&value)) return *held;
    if (const auto* held = std::any_cast<long long>(&value)) return *held;
    return std::nullopt;
}

void addFilter(const std::any& element, data::GetWorkflowIdsRequest& request) {
    const auto& pair = std::any_cast<const d::Pair&>(element);
    auto* filter = request.add_document_data_filter();
    filter->set_path(std::any_cast<const std::string&>(pair.first));
    const std::any& value = pair.second;
    if (const auto* flag = std::any_cast<bool>(&value))
        filter->set_boolean_value(*flag);
    else if (auto integer = int64Of(value))
        filter->set_integer_value(*integer);
    else if (const auto* number = std::any_cast<double>(&value))
        filter->set_float_value(*number);
    else if (const auto* text = std::any_cast<std::string>(&value))
        filter->set_string_value(*text);
    else
        throw std::bad_any_cast();
}

void addParam(const std::any& element, data::GetWorkflowIdsRequest::Params& params) {
    const auto& pair = std::any_cast<const d::Pair&>(element);
    const auto& name = std::any_cast<const std::string&>(pair.first);
    const auto value = int64Of(pair.second);
    if (!value) ORVO_THROW(Exception(WorkflowError::InvalidArgument) << SpecificErrorMessage(name));
    if (name == "limit")
        params.set_limit(*value);
    else if (name == "offset")
        params.set_offset(*value);
    else
        ORVO_THROW(Exception(WorkflowError::InvalidArgument) << SpecificErrorMessage(name));
}

const std::string kMask = "********";

// Runs the engine's execute of `action` and masks the secrets of the record
// it left, also when it failed.
template <class Action>
std::any executeMasked(const Action& action, Context& context) {
    const std::size_t before = context.actionRecords.size();
    auto mask = [&] {
        if (context.actionRecords.size() > before) maskSecretArguments(*context.actionRecords.back());
    };
    try {
        auto result = action.Action::Functor::execute(context);
        mask();
        return result;
    } catch (...) {
        mask();
        throw;
    }
}

template <class Repeated>
void addTexts(const d::Values& values, Repeated& target) {
    for (const auto& value : values) target.Add(std::string(std::any_cast<const std::string&>(value)));
}

}  // namespace

bool isSecretArgumentName(std::string_view name) {
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('_', start);
        if (end == std::string_view::npos) end = name.size();
        std::string word(name.substr(start, end - start));
        for (auto& c : word)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (word == "password" || word == "pin" || word == "token") return true;
        start = end + 1;
    }
    return false;
}

const std::string& shownArgumentValue(const abstract_workflow::ArgumentDebugInfo& argument) {
    if (argument.value.empty() || !isSecretArgumentName(argument.name)) return argument.value;
    return kMask;
}

void maskSecretArguments(abstract_workflow::ActionDebugInfo& record) {
    for (auto& argument : record.arguments) {
        if (!argument || argument->value.empty() || !isSecretArgumentName(argument->name)) continue;
        // A copy: the entry may be shared with other holders of the record.
        auto masked = std::make_shared<abstract_workflow::ArgumentDebugInfo>(*argument);
        masked->value = kMask;
        argument = std::move(masked);
    }
}

// Workflows on the platform, profiles and service settings.

void LinkWorkflows::operator()(Context& context, d::Uuid left, d::Uuid right, d::Text link) const {
    auto& runtime = runtimeOf(context.workflow);
    auto factory = runtime.factory();
    const std::string leftText = uuidToString(left);
    const std::string rightText = uuidToString(right);
    rapidjson::StringBuffer body;
    rapidjson::Writer<rapidjson::StringBuffer> writer(body);
    writer.StartObject();
    writer.Key("left_workflow_id");
    writer.String(leftText.c_str(), static_cast<rapidjson::SizeType>(leftText.size()));
    writer.Key("right_workflow_id");
    writer.String(rightText.c_str(), static_cast<rapidjson::SizeType>(rightText.size()));
    writer.Key("link");
    writer.String(link.c_str(), static_cast<rapidjson::SizeType>(link.size()));
    writer.EndObject();
    try {
        aux::postRemote(*factory, kLinkWorkflowsPath, std::string(body.GetString(), body.GetSize()),
                        context.yield);
    } catch (const std::exception& e) {
        ORVO_LOG(error) << "Для документооборотов " << leftText << " и " << rightText
                        << " не удалось создать связь на сервере: " << boost::diagnostic_information(e);
        ORVO_THROW(Exception(Error::SaveWorkflowLinkError)
                   << SpecificErrorMessage(uuidToString(context.workflow->id())));
    }
}

d::Enumerator WorkflowEnumerator::operator()(Context& context, d::Uuid id, d::Text externalId, d::Text type,
                                             d::Text state, d::OptionalFlag removed,
                                             d::Values documentDataFilter, d::Values types,
                                             d::Values excludeTypes, d::Values states,
                                             d::OptionalFlag exported, d::OptionalDateTime exportedAtMin,
                                             d::OptionalDateTime exportedAtMax, d::Values params) const {
    auto& runtime = runtimeOf(context.workflow);
    data::GetWorkflowIdsRequest request;
    if (!id.is_nil()) request.set_id(uuidToString(id));
    if (!externalId.empty()) request.set_external_id(externalId);
    if (!type.empty()) request.set_type(type);
    if (!state.empty()) request.set_state(state);
    // A singular proto3 field: false and absent travel alike.
    if (removed) request.set_removed(*removed);
    if (exported) request.set_exported(*exported);
    for (const auto& element : documentDataFilter) addFilter(element, request);
    addTexts(types, *request.mutable_types());
    addTexts(excludeTypes, *request.mutable_exclude_types());
    addTexts(states, *request.mutable_states());
    if (exportedAtMin) request.set_exported_at_min(epochSeconds(*exportedAtMin, "exported_at_min"));
    if (exportedAtMax) request.set_exported_at_max(epochSeconds(*exportedAtMax, "exported_at_max"));
    if (!params.empty()) {
        auto* target = request.mutable_params();
        for (const auto& element : params) addParam(element, *target);
    }
    data::GetWorkflowIdsResponse response;
    aux::callRemote(*runtime.factory(), dataServicePath(), "getWorkflowIds", request, response,
                    context.yield);
    auto ids = std::make_shared<std::vector<std::string>>(response.workflow_ids().begin(),
                                                          response.workflow_ids().end());
    return [ids, position = std::size_t{0}]() mutable -> std::any {
        if (position >= ids->size()) return {};
        return (*ids)[position++];
    };
}

d::Settings GetServiceSettings::operator()(Context& context, d::Text type) const {
    auto settings = std::make_shared<workflow::action::ServiceSettings>();
    auto& runtime = runtimeOf(context.workflow);
    const std::string body = aux::getRemote(*runtime.factory(), kServiceSettingsPath, context.yield);
    if (body.empty()) return settings;
    rapidjson::Document document;
    document.Parse<kParseFlags>(body.data(), body.size());
    if (document.HasParseError() || !document.IsObject()) return settings;
    auto list = document.FindMember("service_settings");
    if (list == document.MemberEnd() || !list->value.IsArray()) return settings;
    for (const auto& entry : list->value.GetArray()) {
        if (!entry.IsObject()) continue;
        if (auto entryType = textOf(entry, "type"); entryType && *entryType != type) continue;
        if (auto url = textOf(entry, "url")) settings->url = std::move(url);
        if (auto code = textOf(entry, "sender_code")) settings->sender_code = std::move(code);
        if (auto name = textOf(entry, "sender_name")) settings->sender_name = std::move(name);
        auto additional = entry.FindMember("additional_settings");
        if (additional != entry.MemberEnd() && (additional->value.IsObject() || additional->value.IsArray()))
            settings->additional_settings = compactJson(additional->value);
        if (settings->url) {
            std::string url = trimmed(*settings->url);
            if (url.empty())
                settings->url.reset();
            else
                settings->url = std::move(url);
        }
    }
    return settings;
}

d::Json PersonProfile::operator()(Context& context, d::Handle workflow) const {
    auto& runtime = runtimeOf(workflow ? workflow : context.workflow);
    const std::string body = aux::getRemote(*runtime.factory(), kPersonProfilePath, context.yield);
    auto document = std::make_shared<rapidjson::Document>();
    document->SetObject();
    if (!body.empty()) {
        rapidjson::Document parsed;
        parsed.Parse<kParseFlags>(body.data(), body.size());
        if (!parsed.HasParseError()) document->Swap(parsed);
    }
    return document;
}

d::Json OrganizationProfile::operator()(Context&) const {
    return nullptr;
}
void SetWorkflowParent::operator()(Context&, d::Handle, d::Handle) const {}
void SetWorkflowExported::operator()(Context&, d::Uuids, bool) const {}
void AddWorkflowResponse::operator()(Context&, d::Handle, d::Text) const {}
void SetExpiresAt::operator()(Context&, d::Handle, d::Date) const {}
void ReloadExpiresAt::operator()(Context&, d::Handle) const {}

// The register of issued licences.

void ClearLicenseUpdates::operator()(Context&, d::Text, d::Text) const {}
void SetLicenseUpdates::operator()(Context&, d::Text, d::Text, d::Text, d::Text) const {}
d::Json LicenseInfoByInn::operator()(Context&, d::Text) const {
    return nullptr;
}
d::Json LicenseInfoByOgrn::operator()(Context&, d::Text) const {
    return nullptr;
}
void SetLicenseField::operator()(Context&, d::Uuids, d::Uuid, d::Values) const {}
void SetLicenseFieldByNumberDateOgrn::operator()(Context&, d::Text, d::Date, d::Text, d::Values) const {}
d::Enumerator EnumLicenses::operator()(Context&, d::OptionalFlag, d::OptionalFlag, d::OptionalFlag,
                                       d::OptionalFlag, unsigned long long, unsigned long long) const {
    return {};
}
d::PrintForms GetLicenseCopyActPrintForm::operator()(Context&, d::Text, d::Text, d::DateTime, d::Text,
                                                     d::Text, d::Text, d::Text, d::Text) const {
    return std::make_shared<workflow::action::DummyLicensePrintForms>();
}
d::PrintForms GetExtractFromLicenseRegister::operator()(Context&, d::Text, d::Text, d::DateTime, d::Text,
                                                        d::Text, d::Text, d::Text, d::Text) const {
    return std::make_shared<workflow::action::DummyLicensePrintForms>();
}

// Reference books, time slots of the electronic queue and EPGU history.

d::Json FindReferenceBookItem::operator()(Context&, d::Text, d::Text, d::Text) const {
    return nullptr;
}
d::Enumerator RefItemsEnumerator::operator()(Context&, d::Text, d::Values, d::Filter, d::Values,
                                             unsigned long long, unsigned long long) const {
    return {};
}
d::Pair BookScheduleTimeSlot::operator()(Context&, d::Text, bool, d::Text, d::Text, d::Text,
                                         d::Handle) const {
    return {};
}
workflow::ScheduleTimeSlot ScheduleTimeSlotById::operator()(Context&, d::Text) const {
    return {};
}
d::Pair FindScheduleTimeSlot::operator()(Context&, d::Text, d::Text) const {
    return {};
}
d::Pair FindScheduleTimeSlotByOrderId::operator()(Context&, d::Text) const {
    return {};
}
void FreeScheduleTimeSlot::operator()(Context&, d::Uuid) const {}
void FinishScheduleTimeSlot::operator()(Context&, d::Uuid, d::Text, d::Text) const {}
d::Pair AttachWorkflowToBookingSlot::operator()(Context&, d::Handle, d::Uuid) const {
    return {};
}
d::Enumerator ScheduleTimeSlotEnumerator::operator()(Context&, d::Text, d::Values, d::Values, d::Uuid,
                                                     d::Filter, d::Date, d::Date, unsigned long long) const {
    return {};
}
d::Enumerator EpguHistoryItemEnumerator::operator()(Context&, d::Values) const {
    return {};
}
void SetEpguHistoryItemProcessed::operator()(Context&, d::Uuid, d::Uuid, std::any) const {}

// Files and S3.

d::Text FileUploader::operator()(Context&, std::any) const {
    return {};
}
void SetFile::operator()(Context&, d::Text) const {}
d::Bytes DownloadFile::operator()(Context&, d::Text) const {
    return {};
}
d::Text UploadFile::operator()(Context&, d::Text, d::Bytes) const {
    return {};
}
void SetFileStatus::operator()(Context&, d::Text, d::Text, std::exception_ptr, d::Text, bool) const {}
void SetFileSignature::operator()(Context&, d::Text, d::Bytes, d::Text) const {}
d::Enumerator FilesEnumerator::operator()(Context&, d::Text, d::Values) const {
    return {};
}
std::any S3Download::execute(Context& context) const {
    return executeMasked(*this, context);
}
d::Bytes S3Download::operator()(Context&, d::Text, d::Text, d::Text, d::Text, d::Text) const {
    return {};
}
std::any S3Upload::execute(Context& context) const {
    return executeMasked(*this, context);
}
void S3Upload::operator()(Context&, d::Text, d::Text, d::Text, d::Text, d::Text, d::Bytes) const {}

// Status details and corrections.

void ThrowErrorWithFile::operator()(Context&, std::any, d::Text msg) const {
    ORVO_THROW(Exception(WorkflowError::InternalError) << SpecificErrorMessage(std::move(msg)));
}
void SaveStatusDetails::operator()(Context&, d::Handle, d::Text, d::Text, d::Text, d::Text) const {}
d::Text GetNextState::operator()(Context&, d::Xml, d::Handle, d::Text) const {
    return {};
}
void CorrectionReceived::operator()(Context&, d::Handle) const {}
void StartWaitForCorrection::operator()(Context&, d::Handle) const {}

// HTML and PDF.

HtmlReplaceParam HtmlReplaceParamFunc::operator()(Context&, d::Text, d::Text) const {
    return {};
}
d::Bytes PrepareHtml::operator()(Context&, d::Bytes, HtmlReplaceParams, d::Text) const {
    return {};
}
PdfParam PdfGlobalParam::operator()(Context&, d::Text, d::Text) const {
    return {};
}
PdfParam PdfObjectParam::operator()(Context&, d::Text, d::Text) const {
    return {};
}
d::Bytes HtmlToPdf::operator()(Context&, d::Bytes, PdfParams) const {
    return {};
}

void registerCoreActions(WorkflowRuntime& runtime) {
    auto& f = runtime.parser().functors;
    auto& s = runtime.parser().sequences;
    f.registerClass<WorkflowEnumerator>("workflow_enumerator");
    f.registerClass<GetServiceSettings>("get_service_settings");
    f.registerClass<EpguHistoryItemEnumerator>("epgu_history_item_enumerator");
    f.registerClass<SetEpguHistoryItemProcessed>("set_epgu_history_item_processed");
    f.registerClass<PersonProfile>("person_profile");
    f.registerClass<FileUploader>("file_uploader");
    f.registerClass<ThrowErrorWithFile>("throw_error_with_file");
    f.registerClass<SaveStatusDetails>("save_status_details");
    f.registerClass<GetNextState>("get_next_state");
    f.registerClass<StartWaitForCorrection>("start_wait_for_correction");
    f.registerClass<CorrectionReceived>("correction_received");
    f.registerClass<RefItemsEnumerator>("ref_items_enumerator");
    f.registerClass<ScheduleTimeSlotEnumerator>("schedule_time_slot_enumerator");
    f.registerClass<OrganizationProfile>("organization_profile");
    f.registerClass<BookScheduleTimeSlot>("book_schedule_time_slot");
    f.registerClass<ScheduleTimeSlotById>("schedule_time_slot_by_id");
    f.registerClass<FindScheduleTimeSlot>("find_schedule_time_slot");
    f.registerClass<FindScheduleTimeSlotByOrderId>("find_schedule_time_slot_by_order_id");
    f.registerClass<FreeScheduleTimeSlot>("free_schedule_time_slot");
    f.registerClass<FinishScheduleTimeSlot>("finish_schedule_time_slot");
    f.registerClass<AttachWorkflowToBookingSlot>("attach_workflow_to_booking_slot");
    f.registerClass<LinkWorkflows>("link_workflows");
    f.registerClass<ReloadExpiresAt>("reload_expires_at");
    f.registerClass<SetExpiresAt>("set_expires_at");
    f.registerClass<SetWorkflowParent>("set_workflow_parent");
    f.registerClass<GetExtractFromLicenseRegister>("get_extract_from_license_register");
    f.registerClass<GetLicenseCopyActPrintForm>("get_license_copy_act_print_form");
    f.registerClass<EnumLicenses>("enum_licenses");
    f.registerClass<SetLicenseField>("set_license_field");
    f.registerClass<SetLicenseFieldByNumberDateOgrn>("set_license_field_by_number_date_ogrn");
    f.registerClass<AddWorkflowResponse>("add_workflow_response");
    f.registerClass<SetWorkflowExported>("set_workflow_exported");
    f.registerClass<FindReferenceBookItem>("find_reference_book_item");
    f.registerClass<LicenseInfoByOgrn>("license_info_by_ogrn");
    f.registerClass<LicenseInfoByInn>("license_info_by_inn");
    f.registerClass<SetLicenseUpdates>("set_license_updates");
    f.registerClass<ClearLicenseUpdates>("clear_license_updates");
    f.registerClass<FilesEnumerator>("files_enumerator");
    f.registerClass<SetFileSignature>("set_file_signature");
    f.registerClass<SetFileStatus>("set_file_status");
    f.registerClass<UploadFile>("upload_file");
    f.registerClass<DownloadFile>("download_file");
    f.registerClass<SetFile>("set_file");
    f.registerClass<HtmlToPdf>("html_to_pdf");
    f.registerClass<PdfGlobalParam>("pdf_global_param");
    f.registerClass<PdfObjectParam>("pdf_object_param");
    s.registerClass<PdfParamCollection>("pdf_param_collection");
    f.registerClass<PrepareHtml>("prepare_html");
    f.registerClass<HtmlReplaceParamFunc>("html_replace_param");
    s.registerClass<HtmlReplaceCollection>("html_replace_collection");
    f.registerClass<S3Upload>("s3_upload");
    f.registerClass<S3Download>("s3_download");
}

}  // namespace nuvex::orvo::client::core
