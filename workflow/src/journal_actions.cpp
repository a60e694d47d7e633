#include "workflow/journal_actions.h"

#include "journal_client/journal_client.h"
#include "utils/log.h"
#include "workflow/crypto_actions.h"
#include "workflow/environment.h"

#include <boost/asio/error.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/system/system_error.hpp>

#include <optional>
#include <stdexcept>

namespace nuvex::orvo::workflow::action::journal_record {
namespace {

std::optional<std::string> given(const std::string& text) {
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

// Person information only with all four of its required parts.
std::optional<journal::PersonData> personOf(const Entry& entry) {
    if (entry.lastName.empty() || entry.firstName.empty() || entry.groupId.empty() || entry.groupName.empty())
        return std::nullopt;
    return journal::PersonData{entry.lastName, entry.firstName, given(entry.middleName), entry.groupId,
                               entry.groupName};
}

// The event's catalogued name, or its numbers when the catalogue lacks it:
// naming an event for a log line must never fail.
std::string eventLabel(std::int32_t category, std::uint32_t code) {
    try {
        const auto name = journal::eventName(category, code);
        if (!name.empty()) return std::string(name);
    } catch (const std::exception&) {
    }
    return std::to_string(category) + "/" + std::to_string(code);
}

bool cancelledByStop() {
    try {
        throw;
    } catch (const boost::system::system_error& e) {
        return e.code() == boost::asio::error::operation_aborted;
    } catch (...) {
        return false;
    }
}

}  // namespace

void write(const abstract_workflow::ExecutionContextBase& context, const Environment& environment,
           const Entry& entry) {
    // The numbers travel as their low 32 bits.
    const auto severity = static_cast<std::int32_t>(static_cast<std::uint32_t>(entry.severity));
    const auto category = static_cast<std::int32_t>(static_cast<std::uint32_t>(entry.category));
    const auto code = static_cast<std::uint32_t>(entry.code);
    auto client = environment.journalClient();
    if (!client) {
        ORVO_LOG(warning) << "journal record of event " << eventLabel(category, code)
                          << " not written: the run-time has no journal client";
        return;
    }
    try {
        const auto level = static_cast<journal::proto::Severity>(severity);
        const auto family = static_cast<journal::proto::Category>(category);
        if (!context.yield) {
            client->writeToJournal(level, family, code, entry.description, given(entry.personId),
                                   given(entry.ip), personOf(entry));
        } else {
            // Everything by value: a stop of the workflow ends the wait, and
            // the write then finishes on the transport after this frame is gone.
            crypto_actions::runSuspended(
                context, [client, level, family, code, description = entry.description,
                          personId = given(entry.personId), ip = given(entry.ip),
                          person = personOf(entry)](crypto_actions::Resume resume) {
                    client->asyncWriteToJournal([resume](bool) { resume(nullptr); }, level, family, code,
                                                description, personId, ip, person);
                });
        }
    } catch (...) {
        if (crypto_actions::unwindingByForce() || cancelledByStop()) throw;
        ORVO_LOG(error) << "error writing to journal for event " << eventLabel(category, code) << " "
                        << boost::current_exception_diagnostic_information();
    }
}

}  // namespace nuvex::orvo::workflow::action::journal_record
