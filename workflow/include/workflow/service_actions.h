// The service actions: questions about a workflow's XSD unit (the signing
// settings of its SMEV 3 schema), the fields of a service's settings record,
// one value of its additional settings by dotted path, the first rule of the
// additional settings that makes a workflow chargeable, and the full version
// name of a workflow type. With them come the families of queue_actions.h
// (reference-book filters, time slots), license_actions.h (licence print
// forms) and journal_actions.h ("write_journal"); registerServiceActions
// registers all four.
//
// The classes are thin: each reads its target's data under that workflow's
// data lock and hands it to one function of namespace `service` below, which
// holds the rule. None keeps state between calls; all run in the calling
// workflow's coroutine, and the settings records they read are never
// changed.
//
// The run-time's traits must give WorkflowData the members `xsdUnit`
// (std::optional<workflow::XsdUnit>) and `document` (document_actions.h).
#pragma once

#include "abstract_workflow/functor.h"
#include "abstract_workflow/parser.h"
#include "abstract_workflow/runtime.h"
#include "abstract_workflow/workflow.h"
#include "workflow/document_actions.h"
#include "workflow/journal_actions.h"
#include "workflow/json_actions.h"
#include "workflow/license_actions.h"
#include "workflow/queue_actions.h"
#include "workflow/service_settings.h"
#include "workflow/xsd_unit.h"

#include <boost/fusion/container/vector.hpp>

#include <any>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace nuvex::orvo::workflow::action {

namespace service {

enum class XsdQuestion {
    DirectiveProtocol,
    SignOneRecord,
    NeedPersonalSignRequestData,
    NeedPersonalSignRecords,
    AttachmentSignaturePerson,
    SignaturePersonEnabled,
};

// The answer for a workflow with that record (false without one).
bool xsdUnitAnswer(const std::optional<XsdUnit>& unit, XsdQuestion question);
// The unit's SMEV 3 version; the empty text without a record.
std::string xsdUnitSmev3Version(const std::optional<XsdUnit>& unit);

enum class SettingsField { Url, SenderCode, SenderName };

// The field, else `fallback`: an empty URL counts as none, an empty sender
// code or name is returned. No record: workflow error 13.
std::string settingsField(const ServiceSettingsPtr& settings, SettingsField field,
                          const std::string& fallback);

// The value at the dotted `path` of the additional settings, converted by its
// JSON type (text up to its first NUL, boolean, 32-bit integer, double);
// `fallback` when the text is empty or not JSON, when the root is no object,
// when no walk reaches the path and for values without such a form. No
// record or an empty path: workflow error 13.
std::any additionalSetting(const ServiceSettingsPtr& settings, const std::string& path,
                           const std::any& fallback);

// What a document-data path names, for the chargeability rules: the text of
// a string item that holds one, or a compound item.
struct ItemLookup {
    std::optional<std::string> text;
    bool compound = false;
};
// REQUIRES: the data lock of the workflow that owns `document` is held.
ItemLookup lookupItem(Document& document, const std::string& path);

// The first rule of the additional settings that makes a workflow of `type`
// chargeable, copied as the root of a new document; a null root when none
// does. `lookup` is asked once per field of a rule. No record: workflow
// error 13.
JsonDocumentPtr chargeableRule(const ServiceSettingsPtr& settings, const std::string& type,
                               const std::function<ItemLookup(const std::string&)>& lookup);

// "type_version", or the type alone for an empty version.
std::string fullWorkflowVersion(const std::string& type, const std::string& version);

}  // namespace service

template <class Traits>
using ServiceWorkflowPtr = std::shared_ptr<abstract_workflow::Workflow<Traits>>;

// The "workflow" argument's workflow, else the one running the action.
template <class Traits>
abstract_workflow::Workflow<Traits>& targetWorkflow(abstract_workflow::ExecutionContext<Traits>& context,
                                                    const ServiceWorkflowPtr<Traits>& given) {
    const auto& workflow = given ? given : context.workflow;
    if (!workflow) ORVO_THROW(Exception(abstract_workflow::Error::WorkflowNotStarted));
    return *workflow;
}

// --- XSD unit --------------------------------------------------------------

template <class Traits, service::XsdQuestion Question, const char* Name>
class XsdUnitFlag
    : public abstract_workflow::Functor<Traits, XsdUnitFlag<Traits, Question, Name>,
                                        boost::fusion::vector<ServiceWorkflowPtr<Traits>>, bool> {
public:
    static constexpr const char* kName = Name;
    XsdUnitFlag() : XsdUnitFlag::Functor({"workflow"}) {
        this->setDefaultArgument("workflow", ServiceWorkflowPtr<Traits>());
    }
    bool operator()(abstract_workflow::ExecutionContext<Traits>& context,
                    const ServiceWorkflowPtr<Traits>& workflow) const {
        bool answer = false;
        targetWorkflow(context, workflow).withData([&](typename Traits::WorkflowData& data) {
            answer = service::xsdUnitAnswer(data.xsdUnit, Question);
        });
        return answer;
    }
};

inline constexpr char kXsdUnitIsDirectiveProtocol[] = "xsd_unit_is_directive_protocol";
inline constexpr char kXsdUnitSignOneRecord[] = "xsd_unit_sign_one_record";
inline constexpr char kXsdUnitNeedPersonalSignRequestData[] = "xsd_unit_need_personal_sign_request_data";
inline constexpr char kXsdUnitNeedPersonalSignRecords[] = "xsd_unit_need_personal_sign_records";
inline constexpr char kXsdUnitIsAttachmentSignaturePerson[] = "xsd_unit_is_attachment_signature_person";
inline constexpr char kXsdUnitIsSignaturePersonEnabled[] = "xsd_unit_is_signature_person_enabled";

template <class Traits>
using XsdUnitIsDirectiveProtocol =
    XsdUnitFlag<Traits, service::XsdQuestion::DirectiveProtocol, kXsdUnitIsDirectiveProtocol>;
template <class Traits>
using XsdUnitSignOneRecord = XsdUnitFlag<Traits, service::XsdQuestion::SignOneRecord, kXsdUnitSignOneRecord>;
template <class Traits>
using XsdUnitNeedPersonalSignRequestData =
    XsdUnitFlag<Traits, service::XsdQuestion::NeedPersonalSignRequestData,
                kXsdUnitNeedPersonalSignRequestData>;
template <class Traits>
using XsdUnitNeedPersonalSignRecords =
    XsdUnitFlag<Traits, service::XsdQuestion::NeedPersonalSignRecords, kXsdUnitNeedPersonalSignRecords>;
template <class Traits>
using XsdUnitIsAttachmentSignaturePerson =
    XsdUnitFlag<Traits, service::XsdQuestion::AttachmentSignaturePerson, kXsdUnitIsAttachmentSignaturePerson>;
template <class Traits>
using XsdUnitIsSignaturePersonEnabled =
    XsdUnitFlag<Traits, service::XsdQuestion::SignaturePersonEnabled, kXsdUnitIsSignaturePersonEnabled>;

template <class Traits>
class XsdUnitSmev3Version
    : public abstract_workflow::Functor<Traits, XsdUnitSmev3Version<Traits>,
                                        boost::fusion::vector<ServiceWorkflowPtr<Traits>>, std::string> {
public:
    static constexpr const char* kName = "xsd_unit_smev3_version";
    XsdUnitSmev3Version() : XsdUnitSmev3Version::Functor({"workflow"}) {
        this->setDefaultArgument("workflow", ServiceWorkflowPtr<Traits>());
    }
    std::string operator()(abstract_workflow::ExecutionContext<Traits>& context,
                           const ServiceWorkflowPtr<Traits>& workflow) const {
        std::string version;
        targetWorkflow(context, workflow).withData([&](typename Traits::WorkflowData& data) {
            version = service::xsdUnitSmev3Version(data.xsdUnit);
        });
        return version;
    }
};

// --- service settings ------------------------------------------------------

template <class Traits, service::SettingsField Field, const char* Name>
class ServiceSettingsText
    : public abstract_workflow::Functor<Traits, ServiceSettingsText<Traits, Field, Name>,
                                        boost::fusion::vector<ServiceSettingsPtr, std::string>, std::string> {
public:
    static constexpr const char* kName = Name;
    ServiceSettingsText() : ServiceSettingsText::Functor({"settings", "default"}) {}
    std::string operator()(abstract_workflow::ExecutionContext<Traits>&, const ServiceSettingsPtr& settings,
                           const std::string& fallback) const {
        return service::settingsField(settings, Field, fallback);
    }
};

inline constexpr char kServiceSettingsUrl[] = "service_settings_url";
inline constexpr char kServiceSettingsSenderCode[] = "service_settings_sender_code";
inline constexpr char kServiceSettingsSenderName[] = "service_settings_sender_name";

template <class Traits>
using ServiceSettingsUrl = ServiceSettingsText<Traits, service::SettingsField::Url, kServiceSettingsUrl>;
template <class Traits>
using ServiceSettingsSenderCode =
    ServiceSettingsText<Traits, service::SettingsField::SenderCode, kServiceSettingsSenderCode>;
template <class Traits>
using ServiceSettingsSenderName =
    ServiceSettingsText<Traits, service::SettingsField::SenderName, kServiceSettingsSenderName>;

template <class Traits>
class ServiceSettingsAdditional
    : public abstract_workflow::Functor<Traits, ServiceSettingsAdditional<Traits>,
                                        boost::fusion::vector<ServiceSettingsPtr, std::string, std::any>,
                                        std::any> {
public:
    static constexpr const char* kName = "service_settings_additional";
    ServiceSettingsAdditional() : ServiceSettingsAdditional::Functor({"settings", "path", "default"}) {}
    std::any operator()(abstract_workflow::ExecutionContext<Traits>&, const ServiceSettingsPtr& settings,
                        const std::string& path, const std::any& fallback) const {
        return service::additionalSetting(settings, path, fallback);
    }
};

template <class Traits>
class CheckWorkflowChargeable
    : public abstract_workflow::Functor<Traits, CheckWorkflowChargeable<Traits>,
                                        boost::fusion::vector<ServiceWorkflowPtr<Traits>, ServiceSettingsPtr>,
                                        JsonDocumentPtr> {
public:
    static constexpr const char* kName = "check_workflow_chargeable";
    CheckWorkflowChargeable() : CheckWorkflowChargeable::Functor({"workflow", "settings"}) {}
    JsonDocumentPtr operator()(abstract_workflow::ExecutionContext<Traits>& context,
                               const ServiceWorkflowPtr<Traits>& workflow,
                               const ServiceSettingsPtr& settings) const {
        auto& target = targetWorkflow(context, workflow);
        // One lock per field: the rules may be long, and other workflows
        // read this one's data meanwhile.
        return service::chargeableRule(settings, target.chart()->type, [&](const std::string& path) {
            service::ItemLookup found;
            target.withData([&](typename Traits::WorkflowData& data) {
                found = service::lookupItem(detail::documentOf(data.document), path);
            });
            return found;
        });
    }
};

template <class Traits>
class GetFullWorkflowVersion
    : public abstract_workflow::Functor<Traits, GetFullWorkflowVersion<Traits>,
                                        boost::fusion::vector<std::string>, std::string> {
public:
    static constexpr const char* kName = "get_full_workflow_version";
    GetFullWorkflowVersion() : GetFullWorkflowVersion::Functor({"workflow_type"}) {}
    std::string operator()(abstract_workflow::ExecutionContext<Traits>& context,
                           const std::string& type) const {
        auto& runtime = context.workflow->runtime();
        std::string version;
        {
            std::lock_guard lock(runtime.versionsMutex());
            const auto& versions = runtime.versions();
            if (auto it = versions.find(type); it != versions.end()) version = it->second;
        }
        return service::fullWorkflowVersion(type, version);
    }
};

// Called once by the run-time's constructor, in the order of the registry's
// table.
template <class Traits>
void registerServiceActions(abstract_workflow::Parser<Traits>& parser) {
    auto& f = parser.functors;
    f.template registerClass<LicensePrintFormField<Traits>>("license_print_form_field");
    f.template registerClass<LicenseNotFound<Traits>>("licese_not_found");
    f.template registerClass<LicenseNotFoundPrintForm<Traits>>("license_not_found_print_form");
    f.template registerClass<LicensePrintFormEnumerator<Traits>>("license_print_form_enumerator");
    f.template registerClass<WriteJournal<Traits>>("write_journal");
    f.template registerClass<ServiceSettingsUrl<Traits>>("service_settings_url");
    f.template registerClass<ServiceSettingsSenderCode<Traits>>("service_settings_sender_code");
    f.template registerClass<ServiceSettingsSenderName<Traits>>("service_settings_sender_name");
    f.template registerClass<ServiceSettingsAdditional<Traits>>("service_settings_additional");
    f.template registerClass<CheckWorkflowChargeable<Traits>>("check_workflow_chargeable");
    f.template registerClass<GetFullWorkflowVersion<Traits>>("get_full_workflow_version");
    f.template registerClass<MakeFilterFromDocumentItem<Traits>>("make_filter_from_document_item");
    f.template registerClass<MakeEmptyFilter<Traits>>("make_empty_filter");
    f.template registerClass<GetScheduleTimeSlotField<Traits>>("get_schedule_time_slot_field");
    f.template registerClass<XsdUnitIsSignaturePersonEnabled<Traits>>("xsd_unit_is_signature_person_enabled");
    f.template registerClass<XsdUnitNeedPersonalSignRecords<Traits>>("xsd_unit_need_personal_sign_records");
    f.template registerClass<XsdUnitNeedPersonalSignRequestData<Traits>>(
        "xsd_unit_need_personal_sign_request_data");
    f.template registerClass<XsdUnitSignOneRecord<Traits>>("xsd_unit_sign_one_record");
    f.template registerClass<XsdUnitSmev3Version<Traits>>("xsd_unit_smev3_version");
    f.template registerClass<XsdUnitIsDirectiveProtocol<Traits>>("xsd_unit_is_directive_protocol");
    f.template registerClass<XsdUnitIsAttachmentSignaturePerson<Traits>>(
        "xsd_unit_is_attachment_signature_person");
}

}  // namespace nuvex::orvo::workflow::action
