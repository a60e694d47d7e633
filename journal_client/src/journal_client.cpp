#include "journal_client/journal_client.h"

#include "pbrpc/stub.h"
#include "utils/log.h"

#include <boost/exception/diagnostic_information.hpp>

#include <exception>

namespace nuvex::orvo::journal {

namespace {

std::uint64_t millisecondsSince1970(std::chrono::system_clock::time_point time) {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count());
}

// The event's name for a log line. Naming must not turn a failed write
// into an error of its own: a code the catalogue lacks is named by number.
std::string loggedEventName(proto::Category category, std::uint32_t code) {
    try {
        return std::string(eventName(category, code));
    } catch (const std::exception&) {
        return std::to_string(static_cast<std::int32_t>(category)) + "/" + std::to_string(code);
    }
}

// REQUIRES: inside a catch handler. Logs the failed write of the event.
void logFailure(proto::Category category, std::uint32_t code) {
    try {
        throw;
    } catch (const std::exception& e) {
        ORVO_LOG(error) << "Ошибка записи в журнал события '" << loggedEventName(category, code) << "'\n"
                        << boost::diagnostic_information(e);
    } catch (...) {
        ORVO_LOG(error) << "Ошибка записи в журнал события '" << loggedEventName(category, code)
                        << "': неизвестная ошибка";
    }
}

}  // namespace

PbServiceClient::PbServiceClient(http::client::IRequestFactory* factory, pbrpc::ErrorHandler errorHandler)
    : stub_(pbrpc::makeStub<proto::Journal_Stub>(factory, nullptr, std::move(errorHandler))) {}

JournalClient::JournalClient(proto::Source source, std::shared_ptr<http::client::CurlRequestFactory> factory,
                             std::shared_ptr<http::client::ISettings> settings,
                             pbrpc::ErrorHandler errorHandler)
    : source_(source),
      factory_(std::move(factory)),
      settings_(std::move(settings)),
      minimumSeverity_(proto::INFO) {
    factory_->setSettings(settings_);
    serviceClient_ = std::make_shared<PbServiceClient>(factory_.get(), std::move(errorHandler));
}

std::optional<proto::WriteToJournalRequest> JournalClient::makeRecord(
    proto::Severity severity, proto::Category category, std::uint32_t code, const std::string& description,
    const std::optional<std::string>& personId, const std::optional<std::string>& ip,
    const std::optional<PersonData>& person,
    const std::optional<std::chrono::system_clock::time_point>& time) const {
    if (!enabled_.load() || severity < minimumSeverity_) return std::nullopt;

    proto::WriteToJournalRequest record;
    record.set_severity(severity);
    record.set_category(category);
    record.set_code(code);
    record.set_source(source_);
    record.set_description(description);
    record.set_timestamp(millisecondsSince1970(time.value_or(std::chrono::system_clock::now())));
    if (personId) record.set_person_id(*personId);
    if (ip) record.set_ip(*ip);
    if (person) {
        proto::PersonInfo& info = *record.mutable_person_info();
        info.set_last_name(person->lastName);
        info.set_first_name(person->firstName);
        if (person->middleName) info.set_middle_name(*person->middleName);
        info.set_person_group_id(person->groupId);
        info.set_person_group_name(person->groupName);
    }
    return record;
}

bool JournalClient::writeToJournal(proto::Severity severity, proto::Category category, std::uint32_t code,
                                   const std::string& description, const std::optional<std::string>& personId,
                                   const std::optional<std::string>& ip,
                                   const std::optional<PersonData>& person,
                                   const std::optional<std::chrono::system_clock::time_point>& time) {
    const auto record = makeRecord(severity, category, code, description, personId, ip, person, time);
    if (!record) return false;
    try {
        proto::Void reply;
        serviceClient_->stub().writeToJournal(nullptr, &*record, &reply, nullptr);
        return true;
    } catch (...) {
        logFailure(category, code);
    }
    return false;
}

void JournalClient::asyncWriteToJournal(WriteDone done, proto::Severity severity, proto::Category category,
                                        std::uint32_t code, const std::string& description,
                                        const std::optional<std::string>& personId,
                                        const std::optional<std::string>& ip,
                                        const std::optional<PersonData>& person) {
    std::optional<proto::WriteToJournalRequest> record;
    try {
        record = makeRecord(severity, category, code, description, personId, ip, person, std::nullopt);
    } catch (...) {
        logFailure(category, code);
        done(false);
        return;
    }
    if (!record) {
        done(false);
        return;
    }
    // The reply and the factory stay until the transfer has ended; the
    // stub's channel is only needed to start it.
    struct Write {
        proto::Void reply;
        std::shared_ptr<http::client::CurlRequestFactory> factory;
        WriteDone done;
    };
    auto write = std::make_shared<Write>();
    write->factory = factory_;
    write->done = std::move(done);
    try {
        auto& channel = static_cast<pbrpc::Channel&>(*serviceClient_->stub().channel());
        static const google::protobuf::MethodDescriptor* const method =
            proto::Journal::descriptor()->FindMethodByName("writeToJournal");
        channel.asyncCallMethod(method, *record, &write->reply,
                                [write, category, code](const std::exception_ptr& failure) {
                                    if (failure) {
                                        try {
                                            std::rethrow_exception(failure);
                                        } catch (...) {
                                            logFailure(category, code);
                                        }
                                    }
                                    write->done(!failure);
                                });
    } catch (...) {
        logFailure(category, code);
        write->done(false);
    }
}

}  // namespace nuvex::orvo::journal
