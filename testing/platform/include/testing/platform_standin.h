// The local stand-in of the remote platform, started for a test or a test
// suite: a server of its own (Python, over modules that protoc generates from
// the project's schemas) that listens on 127.0.0.1 at a port the system picks
// and answers the platform's services in binary RPC form. A test sets the
// reply of each service method and reads the log of the requests received.
//
//   PlatformStandin standin;                          // listens when this returns
//   standin.setReply(kJournalServicePath, "writeToJournal",
//                    StandinReply::error(3, "service.journal").withDelay(200ms));
//   ... point the code under test at standin.baseUrl() ...
//   auto log = standin.requests();                    // oldest first
//
// A method without a reply set answers 200 with its empty response message.
//
// The object owns the process: the constructor returns once the stand-in
// listens (or throws std::runtime_error), the destructor stops it and waits
// for it. The stand-in watches a pipe from this process and stops when it
// closes, so it never outlives a test process that dies. Its messages go to
// this process's standard error.
//
// Thread-safe: each control call is a connection of its own; the stand-in
// handles them one at a time, in the order they arrive.
#pragma once

#include "testing/loopback_http.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nuvex::orvo::testing {

// Service paths of the platform that the stand-in serves.
inline constexpr std::string_view kDataServicePath = "/nuvex/orvo/service/data/proto/Data";
inline constexpr std::string_view kWorkflowServicePath = "/nuvex/orvo/service/workflow/proto/Workflow";
inline constexpr std::string_view kJournalServicePath = "/nuvex/orvo/service/journal/proto/Journal";
inline constexpr std::string_view kCryptoServicePath = "/nuvex/orvo/service/crypto/proto/Crypto";
inline constexpr std::string_view kMonitServicePath = "/nuvex/orvo/service/monit/proto/Monit";

// What the stand-in answers on one method. At most one body form is set;
// without any the body is empty. Build one with the functions below.
struct StandinReply {
    struct Error {
        std::string code;  // sent as it is: a test may send a code that is not a number
        std::string category;
        std::optional<std::string> message;  // no "X-ORVO-Error-Message" header when absent
    };

    int status = 0;                          // 0: 200, or 500 with an error
    std::optional<std::string> messageJson;  // the response message as JSON, converted by the stand-in
    std::optional<std::string> bodyBytes;    // raw body
    std::optional<std::string> bodyText;     // a text body such as a proxy's HTML page
    std::optional<Error> errorTriple;        // "X-ORVO-Error-Code", "-Category", "-Message"
    HttpHeaders headers;                     // further reply headers, such as "X-Uri"
    std::optional<std::string> contentType;  // replaces the body's own
    std::chrono::milliseconds delay{0};      // the stand-in waits this long before answering

    static StandinReply message(std::string json);
    static StandinReply bytes(std::string raw);
    static StandinReply text(std::string text);
    static StandinReply error(int code, std::string category, std::optional<std::string> message = {});
    static StandinReply error(std::string code, std::string category,
                              std::optional<std::string> message = {});

    StandinReply& withStatus(int s);
    StandinReply& withHeader(std::string name, std::string value);
    StandinReply& withContentType(std::string type);
    StandinReply& withDelay(std::chrono::milliseconds d);
};

// One request as the stand-in received it.
struct ReceivedRequest {
    std::string httpMethod;             // "POST"
    std::string path;                   // without the query
    std::string query;                  // as sent after "?", not decoded
    std::optional<std::string> method;  // the value of "method" in the query
    HttpHeaders headers;
    std::string body;
    // For a method of a service: the request type's full name, and the body
    // as JSON of that type (field names as in the schema) when it parsed, or
    // the parser's complaint when it did not.
    std::optional<std::string> messageType;
    std::optional<std::string> messageJson;
    std::optional<std::string> messageError;

    std::optional<std::string> header(std::string_view name) const { return findHeader(headers, name); }
};

// A user of the stand-in's login routes ("/auth/new", "/auth/expand",
// "/auth/revoke"). Its tokens are HS256 tokens of the stand-in's own key
// with the claims iss "CA", pid, gid, rol, iat, exp and acc.
struct StandinUser {
    enum class State { Ok, Blocked, Denied };  // login answers 200, 403 code 19, 403 code 21

    std::string name;
    std::string password;
    std::string role = "USER";
    std::chrono::seconds lifetime{3600};
    std::optional<std::string> personId{};  // UUID text; a random one when absent
    std::optional<std::string> groupId{};
    bool access = true;
    State state = State::Ok;
    std::chrono::milliseconds loginDelay{0};  // "/auth/new" answers this much later
};

// The tokens the login routes issued and revoked, oldest first.
struct StandinTokens {
    std::vector<std::string> issued;
    std::vector<std::string> revoked;
};

// A fault injected into one method, ahead of any reply: a delay before the
// usual answer, a body that is no protobuf message, an error triple of a
// category the client does not know, or a TCP reset before any answer.
struct StandinFault {
    enum class Kind { Delay, Malformed, UnknownCategory, Reset };
    Kind kind = Kind::Delay;
    std::chrono::milliseconds delay{0};
    std::string category = "service.unknown";
    std::optional<int> times;  // every call when absent
    int every = 1;             // only each n-th call from now on (times counts those)
};

// What the platform keeps for one person: the certificate that
// Data.getCertificate answers, the id of a key of its PKI, and that key
// with its certificate (PEM) for Crypto.signCms.
struct StandinPerson {
    std::string personId;  // UUID text
    std::optional<std::vector<char>> certificate;
    std::optional<std::uint64_t> pkiCertificateId;
    std::optional<std::string> keyPem;
    std::optional<std::string> certPem;
};

class PlatformStandin {
public:
    explicit PlatformStandin(std::chrono::milliseconds startTimeout = std::chrono::seconds(60));
    // Listens on each of `moreHosts` (loopback addresses) as well, at the
    // same port, such as {"127.0.0.2"} for tests of the proxy rules.
    explicit PlatformStandin(const std::vector<std::string>& moreHosts,
                             std::chrono::milliseconds startTimeout = std::chrono::seconds(60));
    ~PlatformStandin();
    PlatformStandin(const PlatformStandin&) = delete;
    PlatformStandin& operator=(const PlatformStandin&) = delete;

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:" and the port, without a trailing "/".
    std::string baseUrl() const;

    // Sets what `method` of the route at `path` answers from now on. Throws
    // std::runtime_error with the stand-in's reason for an unknown route or
    // method, or a reply that does not fit (a message that is not JSON of the
    // method's response type, say).
    void setReply(std::string_view path, std::string_view method, const StandinReply& reply);
    // Every request received outside the control interface, oldest first.
    std::vector<ReceivedRequest> requests() const;
    // Drops every reply set, the log, the users and the token lists.
    void reset();

    // Registers (or replaces) a user of the login routes.
    void addUser(const StandinUser& user);
    StandinTokens tokens() const;

    // The file server ("/download/<id>", "/upload/<id>", "/upload"; a valid
    // bearer token of the login routes is needed there): puts content under
    // an identifier (UUID text), and reads what one holds.
    void putFile(std::string_view id, std::string_view content);
    std::optional<std::string> file(std::string_view id) const;

    // Faults of one method: set, or dropped with none.
    void setFault(std::string_view path, std::string_view method, const std::optional<StandinFault>& fault);
    // What Data.getCertificate, Crypto.signCms answer for the person.
    void setPerson(const StandinPerson& person);
    // Crypto.verifyCertificate answers valid for every certificate but those
    // marked otherwise here.
    void setCertificateValid(const std::vector<char>& der, bool valid);
    // Monit.getAllWorkflowVersions: (type, version) pairs in this order.
    void setWorkflowVersions(const std::vector<std::pair<std::string, std::string>>& versions);
    // The workflow store behind Data.getWorkflowViews, Workflow.persistWorkflowData
    // and the EPGU status route. `json` holds any of "views" (WorkflowView
    // JSON objects, stored as given), "delay_ms" (the store answers that
    // late), "view_delay_ms" ({id: ms}: a load of that id comes that much
    // later), "view_errors" ({id: {"code": c, "category": k}}: a load of that
    // id fails with that remote error), "epgu_fail_nth" (the n-th EPGU POST
    // from now answers 500), "epgu_reset_nth" (it and every later one lose
    // their connection) and "epgu_delay_ms" (every EPGU POST answers that
    // late). workflowStore() is the JSON
    // text {"views": {id: view}, "history": {id: [text]}, "epgu": [entry],
    // "epgu_posts": n}.
    void configureWorkflowStore(std::string_view json);
    std::string workflowStore() const;

private:
    void stop() noexcept;
    HttpReply control(std::string_view verb, std::string_view target, std::string_view body = {}) const;

    pid_t pid_ = -1;
    int toChild_ = -1;    // the child's standard input; closing it stops the child
    int fromChild_ = -1;  // the child's standard output: the port line, then end of file at exit
    std::uint16_t port_ = 0;
};

}  // namespace nuvex::orvo::testing
