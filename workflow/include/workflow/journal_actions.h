// "write_journal": hands one audit record to the run-time's journal client.
//
// The three numbers are passed on as their low 32 bits. Person information
// goes with the record only when last name, first name, group id and group
// name are all given (the middle name only when given too); the person id
// and the address only when not empty. The client stamps the time.
//
// The write waits on the environment's blocking executor, when one is
// installed, while the event's coroutine is suspended, so no run-time thread
// blocks on the platform. A journal problem (no client, a switched-off
// client, a failed write, an event code the catalogue does not know) never
// fails the action: it is logged and the action completes. Only a workflow
// bound to no run-time fails, with abstract_workflow error 7, before the
// journal is touched.
#pragma once

#include "abstract_workflow/execution_context.h"
#include "abstract_workflow/functor.h"
#include "abstract_workflow/workflow.h"

#include <boost/fusion/container/vector.hpp>

#include <cstdint>
#include <string>

namespace nuvex::orvo::workflow {
class Environment;
}

namespace nuvex::orvo::workflow::action {

namespace journal_record {

struct Entry {
    std::int64_t severity = 0;
    std::int64_t category = 0;
    std::int64_t code = 0;
    std::string description;
    std::string personId;
    std::string ip;
    std::string lastName;
    std::string firstName;
    std::string middleName;
    std::string groupId;
    std::string groupName;
};

// Never throws but for the forced unwinding of a stopped workflow.
void write(const abstract_workflow::ExecutionContextBase& context, const Environment& environment,
           const Entry& entry);

}  // namespace journal_record

template <class Traits>
class WriteJournal
    : public abstract_workflow::Functor<
          Traits, WriteJournal<Traits>,
          boost::fusion::vector<std::int64_t, std::int64_t, std::int64_t, std::string, std::string,
                                std::string, std::string, std::string, std::string, std::string, std::string>,
          void> {
public:
    static constexpr const char* kName = "write_journal";
    WriteJournal()
        : WriteJournal::Functor({"severity", "category", "code", "description", "person_id",
                                 "event_source_ip", "person_last_name", "person_first_name",
                                 "person_middle_name", "person_group_id", "person_group_name"}) {
        for (const char* name : {"person_id", "event_source_ip", "person_last_name", "person_first_name",
                                 "person_middle_name", "person_group_id", "person_group_name"})
            this->setDefaultArgument(name, std::string());
    }
    void operator()(abstract_workflow::ExecutionContext<Traits>& context, std::int64_t severity,
                    std::int64_t category, std::int64_t code, std::string description, std::string personId,
                    std::string ip, std::string lastName, std::string firstName, std::string middleName,
                    std::string groupId, std::string groupName) const {
        const auto& environment = context.workflow->runtime().environment();
        journal_record::write(context, environment,
                              {severity, category, code, std::move(description), std::move(personId),
                               std::move(ip), std::move(lastName), std::move(firstName),
                               std::move(middleName), std::move(groupId), std::move(groupName)});
    }
};

}  // namespace nuvex::orvo::workflow::action
