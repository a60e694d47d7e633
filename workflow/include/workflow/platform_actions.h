// Declarations of the actions that name operations of the platform and of
// its registers: linking and enumerating workflows, service settings and
// profiles, the licence register, reference books and the time slots of the
// electronic queue, files and S3, HTML and PDF, status details and
// corrections. Each template fixes an action's name, its argument names in
// order, their types and defaults, and its result; the run-time that serves
// the action derives a class from it, instantiated on that class, and
// supplies the call operator:
//
//   class LinkWorkflows final : public workflow::action::LinkWorkflows<LinkWorkflows> {
//       void operator()(Context&, boost::uuids::uuid, boost::uuids::uuid, std::string) const override;
//   };
//
// Binding, conversion and debug records are the engine's (Functor). The two
// collections gather the values of an element type the serving run-time
// names (BaseElementCollection).
#pragma once

#include "abstract_workflow/collection_actions.h"
#include "abstract_workflow/functor.h"
#include "abstract_workflow/pair_actions.h"
#include "workflow/license_print_forms.h"
#include "workflow/schedule_time_slot.h"
#include "workflow/service_settings.h"
#include "workflow/workflow_data.h"

#include <boost/date_time/gregorian/greg_date.hpp>
#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/uuid/uuid.hpp>
#include <rapidjson/fwd.h>

#include <any>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace nuvex::orvo::xml {
// A forward declaration is enough, since the aliases below hold it only through std::shared_ptr,
// which can be copied and destroyed while the type is incomplete. A serving class that looks into
// the document needs the full definition.
class Document;
}

namespace nuvex::orvo::workflow::action {

// Has to stand before namespace declared: the Filter alias there finds this name by looking
// outwards into the action namespace.
struct RefAttributeFilter;

namespace declared {

using Uuid = boost::uuids::uuid;
using Text = std::string;
using Bytes = std::vector<char>;
using Date = boost::gregorian::date;
using DateTime = boost::posix_time::ptime;
using OptionalFlag = std::optional<bool>;
using OptionalDateTime = std::optional<boost::posix_time::ptime>;
using Values = std::vector<std::any>;
using Uuids = std::vector<boost::uuids::uuid>;
using Pair = abstract_workflow::action::Pair;
using Enumerator = std::function<std::any()>;
using Json = std::shared_ptr<rapidjson::Document>;
using Settings = std::shared_ptr<ServiceSettings>;
using PrintForms = std::shared_ptr<ILicensePrintForms>;
using Filter = std::shared_ptr<RefAttributeFilter>;
using Xml = std::shared_ptr<xml::Document>;
using Handle = workflow::WorkflowPtr;
using Context = abstract_workflow::ExecutionContext<Traits>;

// The engine's adapter with the call operator left to the serving class.
template <class Self, class R, class... Args>
class Action : public abstract_workflow::Functor<Traits, Self, boost::fusion::vector<Args...>, R> {
public:
    // `names` runs parallel to Args: the first name belongs to the first type, and so on. The
    // compiler checks neither the length of the list nor its order, so an argument has to be
    // added, moved or removed in both places at once.
    explicit Action(std::vector<std::string> names) : Action::Functor(std::move(names)) {}
    // Arguments arrive by value, as Args spells them, so an override has to repeat those types
    // exactly: `const std::string&` in place of `std::string` declares a different function, and
    // the serving class stays abstract. Writing `override` turns that slip into a direct compile
    // error. The operator is const, so a call cannot keep its results in ordinary members of the
    // action.
    virtual R operator()(Context& context, Args... args) const = 0;

protected:
    // std::any keeps the exact type of the expression it is given: a bare 0 would be held as int
    // and a quoted literal as const char*. Callers therefore spell the argument's own type, such
    // as 0ull or declared::Text(). This helper does not compare `name` with the constructor's
    // list, so the two spellings have to agree.
    void setDefault(const char* name, std::any value) { this->setDefaultArgument(name, std::move(value)); }
};

}  // namespace declared

// Workflows on the platform, profiles and service settings.
template <class Self>
class LinkWorkflows : public declared::Action<Self, void, declared::Uuid, declared::Uuid, declared::Text> {
public:
    static constexpr const char* kName = "link_workflows";
    // The base depends on Self, so its name is reached through the class
    // (`LinkWorkflows::Action`); a plain `Action` would not be looked up in a dependent base. Both
    // ids have the same type, so swapping left and right still compiles.
    LinkWorkflows() : LinkWorkflows::Action({"left_workflow_id", "right_workflow_id", "link"}) {}
};

// Thirteen types stand against thirteen names, in four runs of like types where a shift by one
// place would go unnoticed by the compiler. The result is a function that hands out one std::any
// per call, so whatever it captures has to outlive the action's own call.
template <class Self>
class WorkflowEnumerator
    : public declared::Action<Self, declared::Enumerator, declared::Uuid, declared::Text, declared::Text,
                              declared::Text, declared::OptionalFlag, declared::Values, declared::Values,
                              declared::Values, declared::Values, declared::OptionalFlag,
                              declared::OptionalDateTime, declared::OptionalDateTime, declared::Values> {
public:
    static constexpr const char* kName = "workflow_enumerator";
    WorkflowEnumerator()
        : WorkflowEnumerator::Action({"id", "external_id", "type", "state", "removed", "document_data_filter",
                                      "types", "exclude_types", "states", "exported", "exported_at_min",
                                      "exported_at_max", "params"}) {
        // Only "params" gets a default. The std::optional arguments have none: an optional type
        // can carry "not set", but that does not by itself let a caller leave the argument out.
        // `this->` is needed because setDefault lives in a base that depends on Self.
        this->setDefault("params", declared::Values());
    }
};

template <class Self>
class GetServiceSettings : public declared::Action<Self, declared::Settings, declared::Text> {
public:
    static constexpr const char* kName = "get_service_settings";
    GetServiceSettings() : GetServiceSettings::Action({"type"}) {}
};

// The profile comes back as a shared pointer because rapidjson::Document cannot be copied, while
// std::any accepts only copyable types. Holders of the same result share one document, so a change
// made through one of them is seen by the others.
template <class Self>
class PersonProfile : public declared::Action<Self, declared::Json, declared::Handle> {
public:
    static constexpr const char* kName = "person_profile";
    PersonProfile() : PersonProfile::Action({"workflow"}) {
        // The default is a null handle, not the running workflow. The call operator has to test it
        // before use and can reach the running workflow through context.workflow, as Log does with
        // its own "workflow" argument.
        this->setDefault("workflow", declared::Handle());
    }
};

template <class Self>
class OrganizationProfile : public declared::Action<Self, declared::Json> {
public:
    static constexpr const char* kName = "organization_profile";
    // The empty braces become an empty list of names, matching the empty Args: the call operator
    // receives the context alone.
    OrganizationProfile() : OrganizationProfile::Action({}) {}
};

template <class Self>
class SetWorkflowParent : public declared::Action<Self, void, declared::Handle, declared::Handle> {
public:
    static constexpr const char* kName = "set_workflow_parent";
    // The child comes first and the parent second. Both are handles, so a swapped pair compiles
    // and reverses the relation.
    SetWorkflowParent() : SetWorkflowParent::Action({"workflow", "parent_workflow"}) {}
};

template <class Self>
class SetWorkflowExported : public declared::Action<Self, void, declared::Uuids, bool> {
public:
    static constexpr const char* kName = "set_workflow_exported";
    // One flag applies to the whole list of ids. It is a plain bool without a default, so there is
    // no "not set" state here, unlike the "exported" filter of WorkflowEnumerator, which is an
    // optional.
    SetWorkflowExported() : SetWorkflowExported::Action({"workflow_ids", "exported"}) {}
};

template <class Self>
class AddWorkflowResponse : public declared::Action<Self, void, declared::Handle, declared::Text> {
public:
    static constexpr const char* kName = "add_workflow_response";
    AddWorkflowResponse() : AddWorkflowResponse::Action({"workflow", "response"}) {}
};

template <class Self>
class SetExpiresAt : public declared::Action<Self, void, declared::Handle, declared::Date> {
public:
    static constexpr const char* kName = "set_expires_at";
    // The type is a calendar date and carries no time of day, so a caller's hours and minutes
    // cannot reach the call operator.
    SetExpiresAt() : SetExpiresAt::Action({"workflow", "expires_at"}) {}
};

template <class Self>
class ReloadExpiresAt : public declared::Action<Self, void, declared::Handle> {
public:
    static constexpr const char* kName = "reload_expires_at";
    // No default is set, so the workflow is named even when it is the running one;
    // CorrectionReceived, with the same signature, does set a null default.
    ReloadExpiresAt() : ReloadExpiresAt::Action({"workflow"}) {}
};

// The register of issued licences.
template <class Self>
class ClearLicenseUpdates : public declared::Action<Self, void, declared::Text, declared::Text> {
public:
    static constexpr const char* kName = "clear_license_updates";
    // "update_date" is text here, not declared::Date as in SetExpiresAt, so the string reaches the
    // call operator without having been checked as a date.
    ClearLicenseUpdates() : ClearLicenseUpdates::Action({"ogrn", "update_date"}) {}
};

template <class Self>
class SetLicenseUpdates
    : public declared::Action<Self, void, declared::Text, declared::Text, declared::Text, declared::Text> {
public:
    static constexpr const char* kName = "set_license_updates";
    // Four texts in a row: the compiler catches no mix-up between them. Note that "ogrn" precedes
    // "inn" here, while the print form actions below put "inn" first.
    SetLicenseUpdates() : SetLicenseUpdates::Action({"ogrn", "inn", "update_date", "updates"}) {}
};

template <class Self>
class LicenseInfoByInn : public declared::Action<Self, declared::Json, declared::Text> {
public:
    static constexpr const char* kName = "license_info_by_inn";
    // The same signature as LicenseInfoByOgrn, so an identifier of the wrong kind is still a valid
    // call. The result is a pointer and can be null, which callers should allow for.
    LicenseInfoByInn() : LicenseInfoByInn::Action({"inn"}) {}
};

template <class Self>
class LicenseInfoByOgrn : public declared::Action<Self, declared::Json, declared::Text> {
public:
    static constexpr const char* kName = "license_info_by_ogrn";
    LicenseInfoByOgrn() : LicenseInfoByOgrn::Action({"ogrn"}) {}
};

template <class Self>
class SetLicenseField
    : public declared::Action<Self, void, declared::Uuids, declared::Uuid, declared::Values> {
public:
    static constexpr const char* kName = "set_license_field";
    // The two defaulted arguments come before "values", which has none. Unlike C++ default
    // parameters, these defaults are tied to names and need not be trailing.
    SetLicenseField() : SetLicenseField::Action({"license_ids", "license_id", "values"}) {
        // The licences can be named by a list, by one id, by both or by neither, and nothing in
        // this declaration rules out any of the four. With neither given, the call operator sees
        // an empty list and a nil id.
        this->setDefault("license_ids", declared::Uuids());
        // The parentheses matter: they value-initialise the uuid, which gives the nil uuid. The
        // call operator can recognise an omitted id with is_nil().
        this->setDefault("license_id", declared::Uuid());
    }
};

template <class Self>
class SetLicenseFieldByNumberDateOgrn
    : public declared::Action<Self, void, declared::Text, declared::Date, declared::Text, declared::Values> {
public:
    static constexpr const char* kName = "set_license_field_by_number_date_ogrn";
    // The number and the ogrn are both texts on either side of the date, so exchanging them
    // compiles.
    SetLicenseFieldByNumberDateOgrn()
        : SetLicenseFieldByNumberDateOgrn::Action({"number", "date", "ogrn", "values"}) {}
};

template <class Self>
class EnumLicenses : public declared::Action<Self, declared::Enumerator, declared::OptionalFlag,
                                             declared::OptionalFlag, declared::OptionalFlag,
                                             declared::OptionalFlag, unsigned long long, unsigned long long> {
public:
    static constexpr const char* kName = "enum_licenses";
    // The four flags share one type and are told apart by position alone. Each can be true, false
    // or not set, so testing only has_value() does not give the flag's value. The page arguments
    // have no defaults here, unlike those of RefItemsEnumerator.
    EnumLicenses()
        : EnumLicenses::Action({"esia_dispatch", "erul_dispatch_change", "erul_dispatch_additional",
                                "fns_dispatch", "page_num", "page_size"}) {}
};

template <class Self>
class GetLicenseCopyActPrintForm
    : public declared::Action<Self, declared::PrintForms, declared::Text, declared::Text, declared::DateTime,
                              declared::Text, declared::Text, declared::Text, declared::Text,
                              declared::Text> {
public:
    static constexpr const char* kName = "get_license_copy_act_print_form";
    // The date and time is the third of eight arguments, with two texts before it and five after
    // it. A swap inside either group compiles, so check the names against the types one by one
    // when changing the list.
    GetLicenseCopyActPrintForm()
        : GetLicenseCopyActPrintForm::Action({"license_type", "workflow_type", "request_date_time",
                                              "company_full_name", "person_fio", "license_number", "inn",
                                              "ogrn"}) {}
};

template <class Self>
class GetExtractFromLicenseRegister
    : public declared::Action<Self, declared::PrintForms, declared::Text, declared::Text, declared::DateTime,
                              declared::Text, declared::Text, declared::Text, declared::Text,
                              declared::Text> {
public:
    static constexpr const char* kName = "get_extract_from_license_register";
    // Takes the same eight arguments, in the same order, as GetLicenseCopyActPrintForm and gives
    // the same result type; apart from the class, only the action name differs.
    GetExtractFromLicenseRegister()
        : GetExtractFromLicenseRegister::Action({"license_type", "workflow_type", "request_date_time",
                                                 "company_full_name", "person_fio", "license_number", "inn",
                                                 "ogrn"}) {}
};

// Reference books, time slots of the electronic queue and EPGU history.
template <class Self>
class FindReferenceBookItem
    : public declared::Action<Self, declared::Json, declared::Text, declared::Text, declared::Text> {
public:
    static constexpr const char* kName = "find_reference_book_item";
    // All three arguments are texts, so their order rests on this list alone. An item that is not
    // found can be told by a null pointer, since the result is a shared pointer.
    FindReferenceBookItem() : FindReferenceBookItem::Action({"ref", "role", "value"}) {}
};

template <class Self>
class RefItemsEnumerator
    : public declared::Action<Self, declared::Enumerator, declared::Text, declared::Values, declared::Filter,
                              declared::Values, unsigned long long, unsigned long long> {
public:
    static constexpr const char* kName = "ref_items_enumerator";
    RefItemsEnumerator()
        : RefItemsEnumerator::Action(
              {"ref_name", "select_attributes", "filter", "order_by", "page_num", "page_size"}) {
        // Only "ref_name" is left without a default. A call that gives just the name arrives with
        // empty lists, a null filter and both page numbers at 0.
        this->setDefault("select_attributes", declared::Values());
        // A null pointer, so the filter has to be tested before it is dereferenced.
        this->setDefault("filter", declared::Filter());
        this->setDefault("order_by", declared::Values());
        // The suffix makes the std::any hold unsigned long long, the argument's type. With a bare
        // 0 it would hold an int, and an any_cast to unsigned long long would fail.
        this->setDefault("page_num", 0ull);
        // An omitted page size and an explicit 0 look the same to the call operator, which has to
        // deal with 0 before dividing by it or using it as a step.
        this->setDefault("page_size", 0ull);
    }
};

template <class Self>
class BookScheduleTimeSlot
    : public declared::Action<Self, declared::Pair, declared::Text, bool, declared::Text, declared::Text,
                              declared::Text, declared::Handle> {
public:
    static constexpr const char* kName = "book_schedule_time_slot";
    // "slot_id" is a text here and in ScheduleTimeSlotById, but a uuid in the actions that free,
    // finish or attach a slot. "preliminary" has no default, so the caller states it each time.
    BookScheduleTimeSlot()
        : BookScheduleTimeSlot::Action(
              {"slot_id", "preliminary", "book_id", "customer_info", "order_id", "booking_workflow"}) {
        this->setDefault("customer_info", declared::Text());
        this->setDefault("order_id", declared::Text());
        // Null when omitted. A call with only the three required arguments arrives as slot, flag,
        // book, two empty texts and this null handle.
        this->setDefault("booking_workflow", declared::Handle());
    }
};

// The slot is returned by value, not through a pointer, so there is no null result to stand for an
// unknown id.
template <class Self>
class ScheduleTimeSlotById : public declared::Action<Self, ScheduleTimeSlot, declared::Text> {
public:
    static constexpr const char* kName = "schedule_time_slot_by_id";
    ScheduleTimeSlotById() : ScheduleTimeSlotById::Action({"slot_id"}) {}
};

template <class Self>
class FindScheduleTimeSlot : public declared::Action<Self, declared::Pair, declared::Text, declared::Text> {
public:
    static constexpr const char* kName = "find_schedule_time_slot";
    FindScheduleTimeSlot() : FindScheduleTimeSlot::Action({"book_id", "esia_id"}) {}
};

template <class Self>
class FindScheduleTimeSlotByOrderId : public declared::Action<Self, declared::Pair, declared::Text> {
public:
    static constexpr const char* kName = "find_schedule_time_slot_by_order_id";
    FindScheduleTimeSlotByOrderId() : FindScheduleTimeSlotByOrderId::Action({"order_id"}) {}
};

template <class Self>
class FreeScheduleTimeSlot : public declared::Action<Self, void, declared::Uuid> {
public:
    static constexpr const char* kName = "free_schedule_time_slot";
    // Takes a uuid, while BookScheduleTimeSlot takes the slot id as text.
    FreeScheduleTimeSlot() : FreeScheduleTimeSlot::Action({"slot_id"}) {}
};

template <class Self>
class FinishScheduleTimeSlot
    : public declared::Action<Self, void, declared::Uuid, declared::Text, declared::Text> {
public:
    static constexpr const char* kName = "finish_schedule_time_slot";
    // "statusMessage" is in camel case, unlike its neighbours. The name is plain text that the
    // compiler does not check, so changing its spelling can break workflows that pass it by name.
    FinishScheduleTimeSlot() : FinishScheduleTimeSlot::Action({"slot_id", "status", "statusMessage"}) {}
};

template <class Self>
class AttachWorkflowToBookingSlot
    : public declared::Action<Self, declared::Pair, declared::Handle, declared::Uuid> {
public:
    static constexpr const char* kName = "attach_workflow_to_booking_slot";
    AttachWorkflowToBookingSlot() : AttachWorkflowToBookingSlot::Action({"workflow", "slot_id"}) {
        // The defaulted handle stands before the required "slot_id". When it is omitted, the call
        // operator receives null in first place and the slot id still in second.
        this->setDefault("workflow", declared::Handle());
    }
};

template <class Self>
class ScheduleTimeSlotEnumerator
    : public declared::Action<Self, declared::Enumerator, declared::Text, declared::Values, declared::Values,
                              declared::Uuid, declared::Filter, declared::Date, declared::Date,
                              unsigned long long> {
public:
    static constexpr const char* kName = "schedule_time_slot_enumerator";
    // "state" and "workflow_id" have no defaults; the other six do. "service_id" and "area_id" are
    // lists in spite of their singular names.
    ScheduleTimeSlotEnumerator()
        : ScheduleTimeSlotEnumerator::Action(
              {"state", "service_id", "area_id", "workflow_id", "filter", "from_date", "to_date", "limit"}) {
        this->setDefault("service_id", declared::Values());
        this->setDefault("area_id", declared::Values());
        this->setDefault("filter", declared::Filter());
        // A default-constructed gregorian date is not_a_date_time, not today or the earliest day.
        // An omitted bound has to be recognised with is_not_a_date() before it is compared with
        // real dates; the same holds for "to_date".
        this->setDefault("from_date", declared::Date());
        this->setDefault("to_date", declared::Date());
        // A caller who passes 0 cannot be told from one who leaves the limit out.
        this->setDefault("limit", 0ull);
    }
};

template <class Self>
class EpguHistoryItemEnumerator : public declared::Action<Self, declared::Enumerator, declared::Values> {
public:
    static constexpr const char* kName = "epgu_history_item_enumerator";
    EpguHistoryItemEnumerator() : EpguHistoryItemEnumerator::Action({"params"}) {
        // With no argument given, the call operator receives an empty list, not a null or a
        // missing value.
        this->setDefault("params", declared::Values());
    }
};

template <class Self>
class SetEpguHistoryItemProcessed
    : public declared::Action<Self, void, declared::Uuid, declared::Uuid, std::any> {
public:
    static constexpr const char* kName = "set_epgu_history_item_processed";
    // The two ids are both uuids and can be swapped unnoticed. "person_group_id" is declared as
    // std::any, so its type is not fixed here: the call operator has to look at what it holds,
    // including nothing at all.
    SetEpguHistoryItemProcessed()
        : SetEpguHistoryItemProcessed::Action({"history_item_id", "epgu_workflow_id", "person_group_id"}) {}
};

// Files and S3.
template <class Self>
class FileUploader : public declared::Action<Self, declared::Text, std::any> {
public:
    static constexpr const char* kName = "file_uploader";
    // The content is std::any, so several kinds of value can be passed and the call operator has
    // to tell them apart; UploadFile accepts bytes only.
    FileUploader() : FileUploader::Action({"content"}) {}
};

template <class Self>
class SetFile : public declared::Action<Self, void, declared::Text> {
public:
    static constexpr const char* kName = "set_file";
    SetFile() : SetFile::Action({"file_id"}) {}
};

template <class Self>
class DownloadFile : public declared::Action<Self, declared::Bytes, declared::Text> {
public:
    static constexpr const char* kName = "download_file";
    // The result is one vector, so the whole file is held in memory at once.
    DownloadFile() : DownloadFile::Action({"file_id"}) {}
};

template <class Self>
class UploadFile : public declared::Action<Self, declared::Text, declared::Text, declared::Bytes> {
public:
    static constexpr const char* kName = "upload_file";
    UploadFile() : UploadFile::Action({"file_id", "content"}) {
        // An omitted id arrives as an empty text, though it stands before the required "content".
        // The call operator cannot tell it from an empty id passed on purpose.
        this->setDefault("file_id", declared::Text());
    }
};

template <class Self>
class SetFileStatus : public declared::Action<Self, void, declared::Text, declared::Text, std::exception_ptr,
                                              declared::Text, bool> {
public:
    static constexpr const char* kName = "set_file_status";
    SetFileStatus()
        : SetFileStatus::Action({"file_id", "status", "error", "error_message", "clear_last_error"}) {
        // A null exception_ptr means no error was attached. It has to be tested first, because
        // std::rethrow_exception on a null pointer is undefined behaviour.
        this->setDefault("error", std::exception_ptr());
        this->setDefault("error_message", declared::Text());
        // The one default in this header that is not an empty or zero value: a caller who wants
        // the last error kept has to pass false explicitly. A call with only an id and a status
        // arrives with a null error, an empty message and true.
        this->setDefault("clear_last_error", true);
    }
};

template <class Self>
class SetFileSignature
    : public declared::Action<Self, void, declared::Text, declared::Bytes, declared::Text> {
public:
    static constexpr const char* kName = "set_file_signature";
    // The hash is a byte vector while the signature is a text, so the two are not interchangeable
    // and "file_id" and "pkcs7" are the pair that can be swapped unnoticed.
    SetFileSignature() : SetFileSignature::Action({"file_id", "hash", "pkcs7"}) {}
};

template <class Self>
class FilesEnumerator
    : public declared::Action<Self, declared::Enumerator, declared::Text, declared::Values> {
public:
    static constexpr const char* kName = "files_enumerator";
    FilesEnumerator() : FilesEnumerator::Action({"status", "params"}) {
        this->setDefault("params", declared::Values());
    }
};

template <class Self>
class S3Download : public declared::Action<Self, declared::Bytes, declared::Text, declared::Text,
                                           declared::Text, declared::Text, declared::Text> {
public:
    static constexpr const char* kName = "s3_download";
    // Five texts in a row: address, credentials, then bucket and key. A swap compiles and shows
    // only when the call is made.
    S3Download() : S3Download::Action({"url", "username", "password", "bucket", "key"}) {}
};

template <class Self>
class S3Upload : public declared::Action<Self, void, declared::Text, declared::Text, declared::Text,
                                         declared::Text, declared::Text, declared::Bytes> {
public:
    static constexpr const char* kName = "s3_upload";
    // The first five arguments match S3Download in name and order, so the same values serve both
    // ways; the content is added at the end.
    S3Upload() : S3Upload::Action({"url", "username", "password", "bucket", "key", "content"}) {}
};

// Status details and corrections.
template <class Self>
class ThrowErrorWithFile : public declared::Action<Self, void, std::any, declared::Text> {
public:
    static constexpr const char* kName = "throw_error_with_file";
    ThrowErrorWithFile() : ThrowErrorWithFile::Action({"content", "msg"}) {}
};

template <class Self>
class SaveStatusDetails : public declared::Action<Self, void, declared::Handle, declared::Text,
                                                  declared::Text, declared::Text, declared::Text> {
public:
    static constexpr const char* kName = "save_status_details";
    SaveStatusDetails()
        : SaveStatusDetails::Action({"workflow", "status", "status_details", "sender", "external_id"}) {
        // Null when omitted, although it is the first argument. A call with just a status arrives
        // as a null handle, that status and three empty texts.
        this->setDefault("workflow", declared::Handle());
        this->setDefault("status_details", declared::Text());
        this->setDefault("sender", declared::Text());
        this->setDefault("external_id", declared::Text());
    }
};

template <class Self>
class GetNextState
    : public declared::Action<Self, declared::Text, declared::Xml, declared::Handle, declared::Text> {
public:
    static constexpr const char* kName = "get_next_state";
    // "default_state" has no default value in spite of its name; of the three arguments only
    // "workflow" may be left out. The xml is a shared pointer and can be null, so test it before
    // use.
    GetNextState() : GetNextState::Action({"xml", "workflow", "default_state"}) {
        this->setDefault("workflow", declared::Handle());
    }
};

template <class Self>
class CorrectionReceived : public declared::Action<Self, void, declared::Handle> {
public:
    static constexpr const char* kName = "correction_received";
    CorrectionReceived() : CorrectionReceived::Action({"workflow"}) {
        this->setDefault("workflow", declared::Handle());
    }
};

template <class Self>
class StartWaitForCorrection : public declared::Action<Self, void, declared::Handle> {
public:
    static constexpr const char* kName = "start_wait_for_correction";
    StartWaitForCorrection() : StartWaitForCorrection::Action({"workflow"}) {
        this->setDefault("workflow", declared::Handle());
    }
};

// HTML and PDF: the value types are the serving run-time's.
template <class Self, class Param>
class HtmlReplaceParamFunc : public declared::Action<Self, Param, declared::Text, declared::Text> {
public:
    static constexpr const char* kName = "html_replace_param";
    // Param is only the result type; the call operator builds it from the two texts. Exchanging
    // "before" and "after" compiles and reverses the replacement.
    HtmlReplaceParamFunc() : HtmlReplaceParamFunc::Action({"before", "after"}) {}
};

// Params is chosen apart from the Param of HtmlReplaceParamFunc, and nothing here ties the two
// together. The serving run-time has to pick types that fit, so that the gathered replacements can
// be passed as "replace_params".
template <class Self, class Params>
class PrepareHtml : public declared::Action<Self, declared::Bytes, declared::Bytes, Params, declared::Text> {
public:
    static constexpr const char* kName = "prepare_html";
    PrepareHtml() : PrepareHtml::Action({"html_bytes", "replace_params", "numbering_pattern"}) {
        // Needs a Params that can be default-constructed and copied, as std::any requires. The
        // braces value-initialise it: a container starts empty, a pointer starts null.
        this->setDefault("replace_params", Params{});
        this->setDefault("numbering_pattern", declared::Text());
    }
};

template <class Self, class Param>
class PdfGlobalParam : public declared::Action<Self, Param, declared::Text, declared::Text> {
public:
    static constexpr const char* kName = "pdf_global_param";
    PdfGlobalParam() : PdfGlobalParam::Action({"key", "value"}) {}
};

// Has the same signature as PdfGlobalParam. If both are instantiated with the same Param type, the
// result alone does not show which action made it, so Param itself has to carry the difference
// where it matters.
template <class Self, class Param>
class PdfObjectParam : public declared::Action<Self, Param, declared::Text, declared::Text> {
public:
    static constexpr const char* kName = "pdf_object_param";
    PdfObjectParam() : PdfObjectParam::Action({"key", "value"}) {}
};

// Takes and returns byte vectors, the type PrepareHtml also returns, so a prepared page can be
// passed straight on as "html_bytes".
template <class Self, class Params>
class HtmlToPdf : public declared::Action<Self, declared::Bytes, declared::Bytes, Params> {
public:
    static constexpr const char* kName = "html_to_pdf";
    HtmlToPdf() : HtmlToPdf::Action({"html_bytes", "pdf_params"}) {
        this->setDefault("pdf_params", Params{});
    }
};

// Adds nothing to its base and declares no kName of its own, unlike the action templates above, so
// the name it is registered under has to come from the serving run-time.
template <class Element>
class HtmlReplaceCollection
    : public abstract_workflow::action::BaseElementCollection<Traits, Element, Element> {};

// Has the same base as HtmlReplaceCollection but is a separate template, so the two remain
// distinct classes even when instantiated with the same Element.
template <class Element>
class PdfParamCollection : public abstract_workflow::action::BaseElementCollection<Traits, Element, Element> {
};

}  // namespace nuvex::orvo::workflow::action
