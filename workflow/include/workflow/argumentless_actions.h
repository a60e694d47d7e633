// The actions that hand a workflow a value from outside its arguments: the
// last error, the clocks, new UUIDs, whether the run-time's environment holds
// a signing key and providers of copies of those keys, whether a certificate
// was given, and the collection of document items.
//
// Action objects are shared by every workflow of a type and run on several
// threads at once. Only the two UUID actions keep state (their generators),
// used under a lock. The keys are read from the environment at the moment of
// the call, under its shared lock. A key provider refers to its workflow (not
// to the event's execution context, which ends with the event), so it may be
// called in later events: it then reads the keys of the workflow's run-time,
// or fails with abstract_workflow error 7 when the workflow is gone or bound
// to none.
#pragma once

#include "abstract_workflow/collection_actions.h"
#include "abstract_workflow/functor.h"
#include "abstract_workflow/parser.h"
#include "abstract_workflow/workflow.h"
#include "crypto/private_key.h"
#include "utils/uuid.h"
#include "workflow/document/document_data.h"
#include "workflow/document/item.h"
#include "workflow/environment.h"
#include "workflow/error_text.h"

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/uuid/random_generator.hpp>

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>

namespace nuvex::orvo::workflow::action {

template <class... Args>
using ArgList = boost::fusion::vector<Args...>;
template <class Traits>
using Context = abstract_workflow::ExecutionContext<Traits>;
template <class Traits>
using WorkflowPtr = std::shared_ptr<abstract_workflow::Workflow<Traits>>;

// REQUIRES: the context has its workflow. Unbound run-time: error 7.
template <class Traits>
const Environment& environmentOf(const abstract_workflow::Workflow<Traits>& workflow) {
    return workflow.runtime().environment();
}

template <class Traits>
class LastError
    : public abstract_workflow::Functor<Traits, LastError<Traits>, ArgList<>, std::exception_ptr> {
public:
    static constexpr const char* kName = "last_error";
    std::exception_ptr operator()(Context<Traits>& context) const { return context.error; }
};

template <class Traits>
class LastErrorMessage
    : public abstract_workflow::Functor<Traits, LastErrorMessage<Traits>, ArgList<>, std::string> {
public:
    static constexpr const char* kName = "last_error_message";
    std::string operator()(Context<Traits>& context) const {
        if (!context.error) return {};
        return workflowErrorText(context, context.error);
    }
};

// Nanoseconds of the steady clock; only differences mean anything.
inline std::int64_t steadyNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

template <class Traits>
class TimestampInNanosec
    : public abstract_workflow::Functor<Traits, TimestampInNanosec<Traits>, ArgList<>, std::int64_t> {
public:
    static constexpr const char* kName = "timestamp_in_nanosec";
    std::int64_t operator()(Context<Traits>&) const { return steadyNanoseconds(); }
};

template <class Traits>
class TimestampInMillisec
    : public abstract_workflow::Functor<Traits, TimestampInMillisec<Traits>, ArgList<>, std::int64_t> {
public:
    static constexpr const char* kName = "timestamp_in_millisec";
    std::int64_t operator()(Context<Traits>&) const { return steadyNanoseconds() / 1000000; }
};

// Whole seconds; Boost's second clock fails with "could not convert calendar
// time to UTC time" (or "... local time") when the C library cannot.
template <class Traits>
class CurrentUtcTime
    : public abstract_workflow::Functor<Traits, CurrentUtcTime<Traits>, ArgList<>, boost::posix_time::ptime> {
public:
    static constexpr const char* kName = "current_utc_time";
    boost::posix_time::ptime operator()(Context<Traits>&) const {
        return boost::posix_time::second_clock::universal_time();
    }
};

template <class Traits>
class CurrentLocalTime : public abstract_workflow::Functor<Traits, CurrentLocalTime<Traits>, ArgList<>,
                                                           boost::posix_time::ptime> {
public:
    static constexpr const char* kName = "current_local_time";
    boost::posix_time::ptime operator()(Context<Traits>&) const {
        return boost::posix_time::second_clock::local_time();
    }
};

template <class Traits>
class CurrentLocalDate
    : public abstract_workflow::Functor<Traits, CurrentLocalDate<Traits>, ArgList<>, boost::gregorian::date> {
public:
    static constexpr const char* kName = "current_local_date";
    boost::gregorian::date operator()(Context<Traits>&) const {
        return boost::gregorian::day_clock::local_day();
    }
};

// Version 4 from the system's cryptographic source, opened with the action.
template <class Traits>
class GenerateRandomUuid
    : public abstract_workflow::Functor<Traits, GenerateRandomUuid<Traits>, ArgList<>, boost::uuids::uuid> {
public:
    static constexpr const char* kName = "generate_random_uuid";
    boost::uuids::uuid operator()(Context<Traits>&) const {
        std::lock_guard lock(mutex_);
        return generator_();
    }

private:
    mutable std::mutex mutex_;
    mutable boost::uuids::random_generator generator_;
};

// Version 1; the generator serialises the calls that share it.
template <class Traits>
class GenerateTimeBasedUuid : public abstract_workflow::Functor<Traits, GenerateTimeBasedUuid<Traits>,
                                                                ArgList<>, boost::uuids::uuid> {
public:
    static constexpr const char* kName = "generate_time_based_uuid";
    boost::uuids::uuid operator()(Context<Traits>&) const { return generator_(); }

private:
    TimeBasedUuidGenerator generator_;
};

enum class KeySlot { Smev, Person, XsdUnitPerson };

inline bool hasKey(const Environment& environment, KeySlot slot) {
    switch (slot) {
        case KeySlot::Smev:
            return environment.hasSmevPrivateKey();
        case KeySlot::Person:
            return environment.hasCurrentPersonPrivateKey();
        case KeySlot::XsdUnitPerson:
            return environment.hasXsdUnitPersonPrivateKey();
    }
    return false;
}

template <class Traits, KeySlot Slot, const char* Name>
class HasKey : public abstract_workflow::Functor<Traits, HasKey<Traits, Slot, Name>, ArgList<>, bool> {
public:
    static constexpr const char* kName = Name;
    bool operator()(Context<Traits>& context) const { return hasKey(environmentOf(*context.workflow), Slot); }
};

inline constexpr char kHasSmevPrivateKey[] = "has_smev_private_key";
inline constexpr char kHasPersonPrivateKey[] = "has_person_private_key";
inline constexpr char kHasXsdUnitPersonPrivateKey[] = "has_xsd_unit_person_private_key";

template <class Traits>
using HasSmevPrivateKey = HasKey<Traits, KeySlot::Smev, kHasSmevPrivateKey>;
template <class Traits>
using HasPersonPrivateKey = HasKey<Traits, KeySlot::Person, kHasPersonPrivateKey>;
template <class Traits>
using HasXsdUnitPersonPrivateKey = HasKey<Traits, KeySlot::XsdUnitPerson, kHasXsdUnitPersonPrivateKey>;

// The "workflow" argument is read and then ignored: the answer is the one of
// the context's own workflow, as definitions have always had it.
template <class Traits>
class HasCurrentPersonPrivateKey
    : public abstract_workflow::Functor<Traits, HasCurrentPersonPrivateKey<Traits>,
                                        ArgList<WorkflowPtr<Traits>>, bool> {
public:
    static constexpr const char* kName = "has_current_person_private_key";
    HasCurrentPersonPrivateKey() : HasCurrentPersonPrivateKey::Functor({"workflow"}) {
        this->setDefaultArgument("workflow", WorkflowPtr<Traits>());
    }
    bool operator()(Context<Traits>& context, const WorkflowPtr<Traits>&) const {
        return environmentOf(*context.workflow).hasCurrentPersonPrivateKey();
    }
};

// A fresh copy of the key in the slot; an empty slot: workflow error 1 (SMEV)
// or 2 (the person keys).
inline crypto::PrivateKeyPtr copyKey(const Environment& environment, KeySlot slot) {
    switch (slot) {
        case KeySlot::Smev:
            return environment.smevPrivateKey();
        case KeySlot::Person:
            return environment.currentPersonPrivateKey();
        case KeySlot::XsdUnitPerson:
            return environment.xsdUnitPersonPrivateKey();
    }
    return nullptr;
}

// Providers: nothing is read when the action runs; each call reads the slot
// anew and returns an independent copy. The workflow is held weakly: a
// provider kept in the workflow's own variables must not keep it in memory
// for ever. A provider whose workflow is gone fails with abstract_workflow
// error 7, as one whose workflow is bound to no run-time does.
template <class Traits>
crypto::PrivateKeyFactory keyProvider(const WorkflowPtr<Traits>& workflow, KeySlot slot) {
    std::weak_ptr<abstract_workflow::Workflow<Traits>> weak = workflow;
    return [weak = std::move(weak), slot] {
        auto held = weak.lock();
        if (!held) ORVO_THROW(Exception(abstract_workflow::Error::WorkflowNotStarted));
        return copyKey(environmentOf(*held), slot);
    };
}

template <class Traits>
class SmevPrivateKey : public abstract_workflow::Functor<Traits, SmevPrivateKey<Traits>, ArgList<>,
                                                         crypto::PrivateKeyFactory> {
public:
    static constexpr const char* kName = "smev_private_key";
    crypto::PrivateKeyFactory operator()(Context<Traits>& context) const {
        return keyProvider(context.workflow, KeySlot::Smev);
    }
};

template <class Traits>
class PersonPrivateKey : public abstract_workflow::Functor<Traits, PersonPrivateKey<Traits>, ArgList<>,
                                                           crypto::PrivateKeyFactory> {
public:
    static constexpr const char* kName = "person_private_key";
    crypto::PrivateKeyFactory operator()(Context<Traits>& context) const {
        return keyProvider(context.workflow, KeySlot::Person);
    }
};

// Whether a certificate was given; the certificate is not looked into.
template <class Traits>
class IsCertificate
    : public abstract_workflow::Functor<Traits, IsCertificate<Traits>, ArgList<crypto::CertPtr>, bool> {
public:
    static constexpr const char* kName = "is_certificate";
    IsCertificate() : IsCertificate::Functor({"certificate"}) {}
    bool operator()(Context<Traits>&, const crypto::CertPtr& certificate) const {
        return certificate != nullptr;
    }
};

// The document items among the children's results (collections walked at
// every depth, item vectors taken whole), each as an any holding its handle
// (workflow::ItemHandle, the form in which the document actions hand items
// out, so that a kept collection never points at a removed item).
template <class Traits>
class DocumentDataItemCollection
    : public abstract_workflow::action::BaseElementCollection<Traits, ItemHandle, std::any> {};

// Called once by the run-time's constructor.
template <class Traits>
void registerArgumentlessActions(abstract_workflow::Parser<Traits>& parser) {
    auto& f = parser.functors;
    f.template registerClass<CurrentLocalTime<Traits>>("current_local_time");
    f.template registerClass<CurrentLocalDate<Traits>>("current_local_date");
    f.template registerClass<CurrentUtcTime<Traits>>("current_utc_time");
    f.template registerClass<LastError<Traits>>("last_error");
    f.template registerClass<LastErrorMessage<Traits>>("last_error_message");
    f.template registerClass<TimestampInMillisec<Traits>>("timestamp_in_millisec");
    f.template registerClass<TimestampInNanosec<Traits>>("timestamp_in_nanosec");
    f.template registerClass<GenerateTimeBasedUuid<Traits>>("generate_time_based_uuid");
    f.template registerClass<GenerateRandomUuid<Traits>>("generate_random_uuid");
    f.template registerClass<SmevPrivateKey<Traits>>("smev_private_key");
    f.template registerClass<HasSmevPrivateKey<Traits>>("has_smev_private_key");
    f.template registerClass<HasCurrentPersonPrivateKey<Traits>>("has_current_person_private_key");
    f.template registerClass<HasPersonPrivateKey<Traits>>("has_person_private_key");
    f.template registerClass<PersonPrivateKey<Traits>>("person_private_key");
    f.template registerClass<HasXsdUnitPersonPrivateKey<Traits>>("has_xsd_unit_person_private_key");
    f.template registerClass<IsCertificate<Traits>>("is_certificate");
    parser.sequences.template registerClass<DocumentDataItemCollection<Traits>>(
        "document_data_item_collection");
}

}  // namespace nuvex::orvo::workflow::action
