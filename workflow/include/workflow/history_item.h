// HistoryItem: one pending history entry of a workflow, kept in its data
// until the run-time hands it to the platform: a plain text, a SOAP exchange
// (in full or by its stored files) or a status event of the state services
// portal.
//
// A value type; entries compare equal when every field does, which is how
// the run-time finds again, after a save, the entries it sent.
#pragma once

#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/uuid/uuid.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace nuvex::orvo::workflow {

struct HistoryItem {
    // One HTTP exchange made by the workflow HTTP actions.
    struct SoapExchange {
        std::string url;
        std::vector<char> requestBody;
        std::int32_t responseCode = 500;
        std::vector<char> responseBody;
        bool operator==(const SoapExchange&) const = default;
    };
    // A SOAP exchange given by its stored request and response files.
    struct SoapRequestInfo {
        std::string url;
        std::optional<boost::uuids::uuid> requestFileId;
        std::int32_t responseCode = 500;
        std::optional<boost::uuids::uuid> responseFileId;
        bool operator==(const SoapRequestInfo&) const = default;
    };
    // A status event of the state services portal.
    struct EpguStatus {
        std::int64_t orderId = 0;
        std::string eventType;
        std::string status;
        std::optional<std::string> extra;  // JSON text
        std::optional<boost::uuids::uuid> epguWorkflowId;
        bool operator==(const EpguStatus&) const = default;
    };
    using Payload = std::variant<std::monostate, SoapExchange, SoapRequestInfo, EpguStatus>;

    boost::posix_time::ptime time;  // UTC, whole seconds
    std::optional<boost::uuids::uuid> actor;
    std::string message;
    Payload payload;

    bool plain() const { return std::holds_alternative<std::monostate>(payload); }
    const EpguStatus* epguStatus() const { return std::get_if<EpguStatus>(&payload); }

    bool operator==(const HistoryItem&) const = default;
};

// Appends to `list` an entry with `text`, the current UTC time at whole
// seconds, no actor and no payload, and returns it for the caller to
// complete. REQUIRES: the owning workflow's data lock is held.
HistoryItem& addHistoryItem(const std::string& text, std::vector<HistoryItem>& list);

}  // namespace nuvex::orvo::workflow
