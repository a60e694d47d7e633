/*
 * Implements actions that workflow definitions call by name, and hides secret arguments in the
 * debug records that actions leave. The actions that call the platform share one path: runtimeOf
 * finds the run-time of a workflow, its factory gives the request factory, and the aux helpers
 * send the request with the context's yield. Answers become an enumerator, a settings object or a
 * JSON document. For secrets, isSecretArgumentName decides, shownArgumentValue and
 * maskSecretArguments apply the decision, and executeMasked wraps the two S3 actions with it.
 * registerCoreActions binds the classes to their names in the run-time's parser.
 */
#include "core/core_actions.h"

#include "data_service_path.h"
#include "platform_json.h"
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

// The core run-time that `workflow` runs in; none: abstract_workflow 7.
WorkflowRuntime& runtimeOf(const workflow::WorkflowPtr& workflow) {
    // Has to come before the cast, which dereferences the handle.
    if (!workflow) ORVO_THROW(Exception(WorkflowError::WorkflowNotStarted));
    // A workflow may run in another kind of workflow::Runtime, which has no request factory to
    // offer; the cast then gives null and the caller gets the same error as for no workflow.
    auto* runtime = dynamic_cast<WorkflowRuntime*>(&workflow->runtime());
    if (!runtime) ORVO_THROW(Exception(WorkflowError::WorkflowNotStarted));
    return *runtime;
}

// The compact JSON text of `root`, written without recursion (RapidJSON's
// own Accept recurses once per level); none when the writer refuses a value
// (a number beyond the range of a double, which the reader takes in as an
// infinity), since the text must read back.
std::optional<std::string> compactJson(const rapidjson::Value& root) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    // Latches the first refusal: Double is called before the old value is combined in, so later
    // numbers are still written but cannot turn the flag back to true.
    bool written = true;
    // One open object or array and the index of its next child. The pointer leads into the tree
    // under root, so the tree must stay unchanged while the text is written.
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
                // The double test comes first, then the narrowest integer type that holds the
                // value: 5 goes out through Int, 3000000000 through Uint, -3000000000 through
                // Int64, and only values above the signed 64-bit range reach Uint64.
                if (value.IsDouble())
                    written = writer.Double(value.GetDouble()) && written;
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
    // Writes a scalar at once, but only opens a container and pushes a frame for it; the loop
    // below writes the children and the closing bracket.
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
    // Each round writes one child of the innermost container or closes it. For {"a":[1,2]} the
    // rounds write the key and open the array, write 1, write 2, close the array, then close the
    // object. Nesting depth costs memory in the vector, not call stack.
    while (!stack.empty()) {
        // This reference dies when enter pushes another frame and the vector grows. That is why
        // next is advanced before enter runs and frame is not touched afterwards; container and
        // member refer to the JSON tree and stay valid.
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
    // One refused number discards the whole text, because the buffer then has a gap where the
    // value should be.
    if (!written) return std::nullopt;
    return std::string(buffer.GetString(), buffer.GetSize());
}

// A missing member and one that is not a string both give none, so callers need no type check of
// their own. The object argument must be a JSON object. Copying by length keeps a zero character
// inside the text.
std::optional<std::string> textOf(const rapidjson::Value& object, const char* name) {
    auto it = object.FindMember(name);
    if (it == object.MemberEnd() || !it->value.IsString()) return std::nullopt;
    return std::string(it->value.GetString(), it->value.GetStringLength());
}

std::string trimmed(const std::string& text) {
    const char* const blanks = " \t\n\r\f\v";
    // For "  ab " the first kept character is at 2 and the last at 3, so the length is 3 - 2 + 1 =
    // 2. A text of blanks alone has no first character and must leave here, before the
    // subtraction.
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Whole seconds since 1970-01-01 00:00:00, the fraction dropped; an earlier
// or special time has no such number: abstract_workflow 10 naming `argument`.
std::uint64_t epochSeconds(const boost::posix_time::ptime& time, const char* argument) {
    static const boost::posix_time::ptime epoch(boost::gregorian::date(1970, 1, 1));
    // Special values are tested separately because positive infinity would pass the comparison
    // with the epoch and has no count of seconds.
    if (time.is_special() || time < epoch)
        ORVO_THROW(Exception(WorkflowError::InvalidArgument) << SpecificErrorMessage(argument));
    // 1970-01-02 00:00:01.9 gives 86401. The cast cannot wrap, since times before the epoch were
    // refused above.
    return static_cast<std::uint64_t>((time - epoch).total_seconds());
}

// Only the 64-bit integer types count.
std::optional<std::int64_t> int64Of(const std::any& value) {
    // any_cast matches the exact type held, so long and long long each need a test even where both
    // have 64 bits, and a plain int gives none.
    if (const auto* held = std::any_cast<long>(&value)) return *held;
    if (const auto* held = std::any_cast<long long>(&value)) return *held;
    return std::nullopt;
}

// Adds one condition from a pair of path and value. The field that is set follows from the type
// held in the value: bool, 64-bit integer, double or string. Everything else, including a plain
// int or a character pointer, ends in bad_any_cast, as does an element that is not a pair or a
// path that is not a string.
void addFilter(const std::any& element, data::GetWorkflowIdsRequest& request) {
    const auto& pair = std::any_cast<const declared::Pair&>(element);
    // The filter joins the request before its value has been checked. A throw below therefore
    // leaves a half-filled entry, which is harmless only while the caller abandons the request, as
    // WorkflowEnumerator does.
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

// Accepts only "limit" and "offset" with a 64-bit integer. The value is checked before the name,
// but both failures give InvalidArgument naming the parameter. When a name is repeated, the last
// value stands.
void addParam(const std::any& element, data::GetWorkflowIdsRequest::Params& params) {
    const auto& pair = std::any_cast<const declared::Pair&>(element);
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

// The same length whatever it replaces, so the length of a secret does not show either.
const std::string kMask = "********";

// Runs the engine's execute of `action` and masks the secrets of the record
// it left, also when it failed.
template <class Action>
std::any executeMasked(const Action& action, ActionContext& context) {
    // The count before the call tells whether execute left a record. If it failed before adding
    // one, the last record belongs to an earlier action and must not be touched.
    const std::size_t before = context.actionRecords.size();
    auto mask = [&] {
        if (context.actionRecords.size() > before) maskSecretArguments(*context.actionRecords.back());
    };
    try {
        // The qualified name calls the engine's version directly. A virtual call would come back
        // to the action's own execute, which calls this function, and would recurse without end.
        auto result = action.Action::Functor::execute(context);
        mask();
        return result;
    } catch (...) {
        // A failed call leaves its arguments in the record too, so they are masked before the
        // exception travels on to code that may show the record.
        mask();
        throw;
    }
}

// Appends the values in order. An element that is not a std::string throws bad_any_cast, so the
// request is never sent with part of the list missing.
template <class Repeated>
void addTexts(const declared::Values& values, Repeated& target) {
    for (const auto& value : values) target.Add(std::string(std::any_cast<const std::string&>(value)));
}

}  // namespace

// Compares whole words between underscores, ignoring ASCII case. "access_token" and "PIN" are
// secret; "pinned" and "tokens" are not, because a word must match in full.
bool isSecretArgumentName(std::string_view name) {
    std::size_t start = 0;
    // Equality is allowed so that the empty word after a trailing underscore, or of an empty name,
    // is handled like any other. The step past end then makes start exceed the size, which ends
    // the loop.
    while (start <= name.size()) {
        std::size_t end = name.find('_', start);
        if (end == std::string_view::npos) end = name.size();
        std::string word(name.substr(start, end - start));
        // Lowered by hand for ASCII letters, so the result does not depend on the process locale.
        for (auto& c : word)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (word == "password" || word == "pin" || word == "token") return true;
        start = end + 1;
    }
    return false;
}

// Returns a reference, either into the argument or to the constant mask, so the result must not
// outlive the argument. An empty secret is shown as empty, which lets a reader see that no value
// was given.
const std::string& shownArgumentValue(const abstract_workflow::ArgumentDebugInfo& argument) {
    if (argument.value.empty() || !isSecretArgumentName(argument.name)) return argument.value;
    return kMask;
}

// Changes the record itself, unlike shownArgumentValue, which only picks what to display. Null
// entries, empty values and names without a secret word stay as they are, and the order of the
// arguments is kept.
void maskSecretArguments(abstract_workflow::ActionDebugInfo& record) {
    for (auto& argument : record.arguments) {
        if (!argument || argument->value.empty() || !isSecretArgumentName(argument->name)) continue;
        // A copy: the entry may be shared with other holders of the record.
        auto masked = std::make_shared<abstract_workflow::ArgumentDebugInfo>(*argument);
        masked->value = kMask;
        // Only this record's pointer is replaced; other holders of the old entry go on seeing the
        // value it had.
        argument = std::move(masked);
    }
}

// Workflows on the platform, profiles and service settings.

void LinkWorkflows::operator()(ActionContext& context, declared::Uuid left, declared::Uuid right,
                               declared::Text link) const {
    auto& runtime = runtimeOf(context.workflow);
    // Held as a shared pointer for the whole call, so the factory stays alive even if the run-time
    // is given another one while this coroutine is suspended.
    auto factory = runtime.factory();
    const std::string leftText = uuidToString(left);
    const std::string rightText = uuidToString(right);
    // Built with the writer rather than by joining strings, because the link text comes from the
    // definition and may hold quotes or control characters that need escaping.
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
    // Covers the remote call alone: a missing run-time or factory keeps its own error. A standard
    // exception from the call goes to the log in full, while the caller gets SaveWorkflowLinkError
    // naming the workflow that runs the action, which need not be either of the two being linked.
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

// Builds one request from the arguments, fetches the matching ids in a single call and then serves
// them from memory. Arguments are converted before the call, so a bad filter, date or parameter
// fails without reaching the platform. Changes made on the platform after the call do not show in
// the enumeration.
declared::Enumerator WorkflowEnumerator::operator()(
    ActionContext& context, declared::Uuid id, declared::Text externalId, declared::Text type,
    declared::Text state, declared::OptionalFlag removed, declared::Values documentDataFilter,
    declared::Values types, declared::Values excludeTypes, declared::Values states,
    declared::OptionalFlag exported, declared::OptionalDateTime exportedAtMin,
    declared::OptionalDateTime exportedAtMax, declared::Values params) const {
    auto& runtime = runtimeOf(context.workflow);
    data::GetWorkflowIdsRequest request;
    // A nil id and empty texts mean "not given" and are left out of the request, so there is no
    // way to ask for an empty value here.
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
    // The bound is cut to whole seconds, so a fraction in the argument has no effect. The name
    // passed along is what the error reports for a date before 1970.
    if (exportedAtMin) request.set_exported_at_min(epochSeconds(*exportedAtMin, "exported_at_min"));
    if (exportedAtMax) request.set_exported_at_max(epochSeconds(*exportedAtMax, "exported_at_max"));
    // mutable_params would mark the sub-message as present even with nothing set in it, so it is
    // called only when there is a parameter to carry.
    if (!params.empty()) {
        auto* target = request.mutable_params();
        for (const auto& element : params) addParam(element, *target);
    }
    data::GetWorkflowIdsResponse response;
    aux::callRemote(*runtime.factory(), dataServicePath(), "getWorkflowIds", request, response,
                    context.yield);
    // Copies of the returned function share this list but count their own position, so copying is
    // cheap and a copy continues from where the original stood.
    auto ids = std::make_shared<std::vector<std::string>>(response.workflow_ids().begin(),
                                                          response.workflow_ids().end());
    return [ids, position = std::size_t{0}]() mutable -> std::any {
        // An empty any marks the end and is repeated on further calls. With two ids, the first two
        // calls give them and the third and later ones give the empty value.
        if (position >= ids->size()) return {};
        return (*ids)[position++];
    };
}

// Picks the settings of one service type out of the platform's answer. An empty body, unreadable
// JSON or a missing list is no error: the caller gets a default-constructed object and has to
// check the fields it needs.
std::shared_ptr<workflow::action::ServiceSettings> readServiceSettings(std::string_view body,
                                                                       const std::string& type) {
    auto settings = std::make_shared<workflow::action::ServiceSettings>();
    if (body.empty()) return settings;
    rapidjson::Document document;
    if (!parsePlatformJson(body, document) || !document.IsObject()) return settings;
    auto list = document.FindMember("service_settings");
    if (list == document.MemberEnd() || !list->value.IsArray()) return settings;
    for (const auto& entry : list->value.GetArray()) {
        if (!entry.IsObject()) continue;
        // An entry without a textual type applies to every service type; only an entry that names
        // another type is skipped.
        if (auto entryType = textOf(entry, "type"); entryType && *entryType != type) continue;
        // Matching entries are merged field by field, later ones winning. If the first gives url
        // "a" and sender_code "1" and the second only url "b", the result has url "b" and
        // sender_code "1".
        if (auto url = textOf(entry, "url")) settings->url = std::move(url);
        if (auto code = textOf(entry, "sender_code")) settings->sender_code = std::move(code);
        if (auto name = textOf(entry, "sender_name")) settings->sender_name = std::move(name);
        auto additional = entry.FindMember("additional_settings");
        // Only an object or array is taken; a scalar or null leaves the value of an earlier entry
        // in place.
        if (additional != entry.MemberEnd() &&
            (additional->value.IsObject() || additional->value.IsArray())) {
            // The settings are kept as text, so they do not depend on the parsed document, which
            // ends with this function. A refused text also clears what an earlier entry had set.
            settings->additional_settings = compactJson(additional->value);
            if (!settings->additional_settings)
                ORVO_LOG(warning) << "additional settings of service type " << type
                                  << " hold a number beyond the range of a double: left out";
        }
        // Trimming follows the merge, so a url of blanks in a later entry first replaces an
        // earlier one and then becomes unset. Callers can thus take a url that is set to be
        // non-empty.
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

declared::Settings GetServiceSettings::operator()(ActionContext& context, declared::Text type) const {
    auto& runtime = runtimeOf(context.workflow);
    // The request does not carry the type: the whole list is fetched and filtered here. A failed
    // call throws, whereas an unusable answer gives default settings.
    return readServiceSettings(aux::getRemote(*runtime.factory(), kServiceSettingsPath, context.yield), type);
}

declared::Json PersonProfile::operator()(ActionContext& context, declared::Handle workflow) const {
    // The optional handle decides whose run-time, and so whose request factory, fetches the
    // profile. The call still suspends the coroutine of the current context, whichever workflow
    // was given.
    auto& runtime = runtimeOf(workflow ? workflow : context.workflow);
    const std::string body = aux::getRemote(*runtime.factory(), kPersonProfilePath, context.yield);
    auto document = std::make_shared<rapidjson::Document>();
    // Starts as {} so that an empty or unreadable answer gives definitions an object without
    // members instead of a JSON null.
    document->SetObject();
    if (!body.empty()) {
        rapidjson::Document parsed;
        // The parse goes into a second document, so a failed one cannot spoil the {} prepared
        // above. Swap exchanges the allocators along with the values, which keeps the parsed
        // memory alive after the local document is gone. The kind of JSON value is not checked, so
        // an array would be passed on as it is.
        if (parsePlatformJson(body, parsed)) document->Swap(parsed);
    }
    return document;
}

declared::Json OrganizationProfile::operator()(ActionContext&) const {
    return nullptr;
}
void SetWorkflowParent::operator()(ActionContext&, declared::Handle, declared::Handle) const {}
void SetWorkflowExported::operator()(ActionContext&, declared::Uuids, bool) const {}
void AddWorkflowResponse::operator()(ActionContext&, declared::Handle, declared::Text) const {}
void SetExpiresAt::operator()(ActionContext&, declared::Handle, declared::Date) const {}
void ReloadExpiresAt::operator()(ActionContext&, declared::Handle) const {}

// The register of issued licences.

void ClearLicenseUpdates::operator()(ActionContext&, declared::Text, declared::Text) const {}
void SetLicenseUpdates::operator()(ActionContext&, declared::Text, declared::Text, declared::Text,
                                   declared::Text) const {}
declared::Json LicenseInfoByInn::operator()(ActionContext&, declared::Text) const {
    return nullptr;
}
declared::Json LicenseInfoByOgrn::operator()(ActionContext&, declared::Text) const {
    return nullptr;
}
void SetLicenseField::operator()(ActionContext&, declared::Uuids, declared::Uuid, declared::Values) const {}
void SetLicenseFieldByNumberDateOgrn::operator()(ActionContext&, declared::Text, declared::Date,
                                                 declared::Text, declared::Values) const {}
declared::Enumerator EnumLicenses::operator()(ActionContext&, declared::OptionalFlag, declared::OptionalFlag,
                                              declared::OptionalFlag, declared::OptionalFlag,
                                              unsigned long long, unsigned long long) const {
    return {};
}
declared::PrintForms GetLicenseCopyActPrintForm::operator()(ActionContext&, declared::Text, declared::Text,
                                                            declared::DateTime, declared::Text,
                                                            declared::Text, declared::Text, declared::Text,
                                                            declared::Text) const {
    return std::make_shared<workflow::action::DummyLicensePrintForms>();
}
declared::PrintForms GetExtractFromLicenseRegister::operator()(ActionContext&, declared::Text, declared::Text,
                                                               declared::DateTime, declared::Text,
                                                               declared::Text, declared::Text, declared::Text,
                                                               declared::Text) const {
    return std::make_shared<workflow::action::DummyLicensePrintForms>();
}

// Reference books, time slots of the electronic queue and EPGU history.

declared::Json FindReferenceBookItem::operator()(ActionContext&, declared::Text, declared::Text,
                                                 declared::Text) const {
    return nullptr;
}
declared::Enumerator RefItemsEnumerator::operator()(ActionContext&, declared::Text, declared::Values,
                                                    declared::Filter, declared::Values, unsigned long long,
                                                    unsigned long long) const {
    return {};
}
declared::Pair BookScheduleTimeSlot::operator()(ActionContext&, declared::Text, bool, declared::Text,
                                                declared::Text, declared::Text, declared::Handle) const {
    return {};
}
workflow::ScheduleTimeSlot ScheduleTimeSlotById::operator()(ActionContext&, declared::Text) const {
    return {};
}
declared::Pair FindScheduleTimeSlot::operator()(ActionContext&, declared::Text, declared::Text) const {
    return {};
}
declared::Pair FindScheduleTimeSlotByOrderId::operator()(ActionContext&, declared::Text) const {
    return {};
}
void FreeScheduleTimeSlot::operator()(ActionContext&, declared::Uuid) const {}
void FinishScheduleTimeSlot::operator()(ActionContext&, declared::Uuid, declared::Text,
                                        declared::Text) const {}
declared::Pair AttachWorkflowToBookingSlot::operator()(ActionContext&, declared::Handle,
                                                       declared::Uuid) const {
    return {};
}
declared::Enumerator ScheduleTimeSlotEnumerator::operator()(ActionContext&, declared::Text, declared::Values,
                                                            declared::Values, declared::Uuid,
                                                            declared::Filter, declared::Date, declared::Date,
                                                            unsigned long long) const {
    return {};
}
declared::Enumerator EpguHistoryItemEnumerator::operator()(ActionContext&, declared::Values) const {
    return {};
}
void SetEpguHistoryItemProcessed::operator()(ActionContext&, declared::Uuid, declared::Uuid, std::any) const {
}

// Files and S3.

declared::Text FileUploader::operator()(ActionContext&, std::any) const {
    return {};
}
void SetFile::operator()(ActionContext&, declared::Text) const {}
declared::Bytes DownloadFile::operator()(ActionContext&, declared::Text) const {
    return {};
}
declared::Text UploadFile::operator()(ActionContext&, declared::Text, declared::Bytes) const {
    return {};
}
void SetFileStatus::operator()(ActionContext&, declared::Text, declared::Text, std::exception_ptr,
                               declared::Text, bool) const {}
void SetFileSignature::operator()(ActionContext&, declared::Text, declared::Bytes, declared::Text) const {}
declared::Enumerator FilesEnumerator::operator()(ActionContext&, declared::Text, declared::Values) const {
    return {};
}
// Replaces the engine's execute so that arguments with secret names are masked in the debug record
// before the result or the error leaves the action. operator() still receives the real values.
std::any S3Download::execute(ActionContext& context) const {
    return executeMasked(*this, context);
}
declared::Bytes S3Download::operator()(ActionContext&, declared::Text, declared::Text, declared::Text,
                                       declared::Text, declared::Text) const {
    return {};
}
// Wrapped like the download; without this override the engine's execute would run directly and the
// record would keep the values as given.
std::any S3Upload::execute(ActionContext& context) const {
    return executeMasked(*this, context);
}
void S3Upload::operator()(ActionContext&, declared::Text, declared::Text, declared::Text, declared::Text,
                          declared::Text, declared::Bytes) const {}

// Status details and corrections.

void ThrowErrorWithFile::operator()(ActionContext&, std::any, declared::Text msg) const {
    // The action has no normal return: each call ends in InternalError with msg as its specific
    // message.
    ORVO_THROW(Exception(WorkflowError::InternalError) << SpecificErrorMessage(std::move(msg)));
}
void SaveStatusDetails::operator()(ActionContext&, declared::Handle, declared::Text, declared::Text,
                                   declared::Text, declared::Text) const {}
declared::Text GetNextState::operator()(ActionContext&, declared::Xml, declared::Handle,
                                        declared::Text) const {
    return {};
}
void CorrectionReceived::operator()(ActionContext&, declared::Handle) const {}
void StartWaitForCorrection::operator()(ActionContext&, declared::Handle) const {}

// HTML and PDF.

HtmlReplaceParam HtmlReplaceParamFunc::operator()(ActionContext&, declared::Text, declared::Text) const {
    return {};
}
declared::Bytes PrepareHtml::operator()(ActionContext&, declared::Bytes, HtmlReplaceParams,
                                        declared::Text) const {
    return {};
}
PdfParam PdfGlobalParam::operator()(ActionContext&, declared::Text, declared::Text) const {
    return {};
}
PdfParam PdfObjectParam::operator()(ActionContext&, declared::Text, declared::Text) const {
    return {};
}
declared::Bytes HtmlToPdf::operator()(ActionContext&, declared::Bytes, PdfParams) const {
    return {};
}

// The quoted names are the link between definitions and these classes: changing one breaks the
// definitions that use it, while a C++ class can be renamed freely. An action added to this code
// needs a line here before a definition can use it.
void registerCoreActions(WorkflowRuntime& runtime) {
    auto& f = runtime.parser().functors;
    // The two collection classes go into this table, separate from the functors, so a new
    // collection must be registered through s and not f.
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
