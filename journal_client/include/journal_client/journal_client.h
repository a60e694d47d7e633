// The writer of audit records to the platform's journal service.
//
// A JournalClient sends one "writeToJournal" call per record through its own
// journal stub over the given request factory (shared with its creator, which
// keeps it configured with the platform's base URL and token header). The
// constructor applies the HTTP settings to the factory. A write names the
// event by severity, category and code, adds the description and, where
// known, the person, the address and the time; it blocks until the platform
// answers. A failed write is logged with the event's name and answered with
// false; the client keeps no failure state. A switched-off client writes
// nothing.
//
// Beside the client: journal::eventName (utils/journal_events.h) names an
// event for log texts, and journal::errorCategory() is the journal service's
// category "service.journal".
//
// asyncWriteToJournal is the same write without a waiting thread, for a
// caller that suspends (a workflow's coroutine) while the platform answers.
//
// writeToJournal may be called from several threads at once: each call makes
// its own message and request. The error handler must be callable from any
// of them.
#pragma once

#include "netcall/curl_request_factory.h"
#include "orvo/services/journal/interface/idl/journal.pb.h"
#include "pbrpc/channel.h"
#include "utils/errors/service_journal.h"
#include "utils/journal_events.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

namespace nuvex::orvo::journal {

namespace proto = service::journal::proto;

// The journal service's error category, "service.journal".
inline const std::error_category& errorCategory() {
    return service::journal::errorCategory();
}

// The acting person as a record names it; UTF-8 texts.
struct PersonData {
    std::string lastName;
    std::string firstName;
    std::optional<std::string> middleName;
    std::string groupId;
    std::string groupName;
};

// The stub of the journal service, owning its channel.
class PbServiceClient {
public:
    PbServiceClient(http::client::IRequestFactory* factory, pbrpc::ErrorHandler errorHandler);

    proto::Journal_Stub& stub() { return stub_; }

private:
    proto::Journal_Stub stub_;
};

class JournalClient {
public:
    // `source` is named in every record (the core passes LOCALSERVICE);
    // `errorHandler` turns a received error triple into an exception.
    JournalClient(proto::Source source, std::shared_ptr<http::client::CurlRequestFactory> factory,
                  std::shared_ptr<http::client::ISettings> settings, pbrpc::ErrorHandler errorHandler);

    // True when the platform accepted the record; false when the client is
    // switched off or the severity is below the minimum (nothing is sent), or
    // when the write failed (logged with the event's name; a code that the
    // catalogue of its category lacks is named "<category>/<code>"). Never
    // throws. Without `time` the record carries the current time.
    bool writeToJournal(proto::Severity severity, proto::Category category, std::uint32_t code,
                        const std::string& description, const std::optional<std::string>& personId = {},
                        const std::optional<std::string>& ip = {},
                        const std::optional<PersonData>& person = {},
                        const std::optional<std::chrono::system_clock::time_point>& time = {});

    // The same write without a waiting thread: `done` is given what
    // writeToJournal would return, once, on the factory's I/O context (before
    // this returns when nothing is sent or the transfer ends at once). Never
    // throws; the client need not outlive the write.
    using WriteDone = std::function<void(bool accepted)>;
    void asyncWriteToJournal(WriteDone done, proto::Severity severity, proto::Category category,
                             std::uint32_t code, const std::string& description,
                             const std::optional<std::string>& personId = {},
                             const std::optional<std::string>& ip = {},
                             const std::optional<PersonData>& person = {});

    // On when made; may be switched from any thread, and takes effect with
    // the next write.
    void setEnabled(bool on) { enabled_.store(on); }
    bool enabled() const { return enabled_.load(); }

private:
    // The record of a write, or none when nothing is to be sent.
    std::optional<proto::WriteToJournalRequest> makeRecord(
        proto::Severity severity, proto::Category category, std::uint32_t code,
        const std::string& description, const std::optional<std::string>& personId,
        const std::optional<std::string>& ip, const std::optional<PersonData>& person,
        const std::optional<std::chrono::system_clock::time_point>& time) const;

    proto::Source source_;
    std::shared_ptr<http::client::CurlRequestFactory> factory_;
    std::shared_ptr<http::client::ISettings> settings_;
    std::shared_ptr<PbServiceClient> serviceClient_;
    proto::Severity minimumSeverity_;
    std::atomic<bool> enabled_{true};
};

}  // namespace nuvex::orvo::journal
