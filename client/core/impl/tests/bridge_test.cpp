#include "core_fixture.h"

#include "core/auth_service.h"
#include "core/proto_rpc_controller.h"
#include "core/secure_clear_fields.h"
#include "orvo/client/core/interface/idl/crypto_service.pb.h"
#include "orvo/client/core/interface/idl/settings_service.pb.h"
#include "orvo/services/workflow/interface/idl/workflow.pb.h"
#include "pbconvert/json.h"
#include "testing/log_capture.h"
#include "testing/loopback_http.h"
#include "utils/errors/client_core.h"
#include "utils/errors/workflow.h"
#include "utils/exception.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <fstream>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace nuvex::orvo::client::core {
namespace {

using nuvex::orvo::testing::HttpHeaders;
using nuvex::orvo::testing::httpRequest;
using ::testing::HasSubstr;

// Answers the open settings methods from a stored record; the secret
// methods are left to the generated base class ("not implemented") or keep
// what they got.
class SettingsProbe final : public proto::SettingsService {
public:
    void getGlobalSettings(google::protobuf::RpcController*, const proto::Void*,
                           proto::GetGlobalSettingsResponse* response,
                           google::protobuf::Closure* done) override {
        response->mutable_settings()->set_server_url("http://platform");
        done->Run();
    }
    void setGlobalSettings(google::protobuf::RpcController* controller,
                           const proto::SetGlobalSettingsRequest* request, proto::Void*,
                           google::protobuf::Closure* done) override {
        received = request->settings().server_url();
        sessionId = static_cast<ProtoRpcController*>(controller)->appSessionId;
        try {
            if (received == "fail27") {
                ORVO_THROW(Exception(workflow::Error(27))
                           << workflow::TagErrorDocumentDataPath("/doc/a")
                           << workflow::TagErrorDocumentDataLocalFilePath("/tmp/f.json"));
            }
            if (received == "fail19")
                ORVO_THROW(Exception(workflow::Error(19)) << workflow::TagErrorDocumentDataPath("/title"));
            if (received == "fail21")
                ORVO_THROW(Exception(workflow::Error(21)) << workflow::TagErrorArgumentName("x"));
            if (received == "fail") throw std::runtime_error("plain failure");
        } catch (...) {
            static_cast<ProtoRpcController*>(controller)->setFailed(std::current_exception());
        }
        done->Run();
    }
    void setPersonalSettings(google::protobuf::RpcController*,
                             const proto::SetPersonalSettingsRequest* request, proto::Void*,
                             google::protobuf::Closure* done) override {
        pin = request->settings().person_private_key().container_pin();
        pinAddress = &request->settings().person_private_key().container_pin();
        done->Run();
    }

    std::string received;
    boost::uuids::uuid sessionId{};
    std::string pin;
    const std::string* pinAddress = nullptr;
};

// Keeps the size of what signCms and createWorkflow were given.
class CryptoProbe final : public proto::CryptoService {
public:
    void signCms(google::protobuf::RpcController*, const proto::SignCmsRequest* request,
                 proto::SignCmsResponse*, google::protobuf::Closure* done) override {
        dataSize = request->data().size();
        done->Run();
    }
    std::size_t dataSize = 0;
};

class WorkflowProbe final : public service::workflow::proto::Workflow {
public:
    void createWorkflow(google::protobuf::RpcController*,
                        const service::workflow::proto::CreateWorkflowRequest* request,
                        service::workflow::proto::CreateWorkflowResponse*,
                        google::protobuf::Closure* done) override {
        events = request->events_size();
        done->Run();
    }
    int events = -1;
};

constexpr std::string_view kSettings = "/nuvex/orvo/client/core/proto/SettingsService";
constexpr std::string_view kCrypto = "/nuvex/orvo/client/core/proto/CryptoService";
constexpr std::string_view kWorkflow = "/nuvex/orvo/service/workflow/proto/Workflow";
constexpr std::string_view kAuth = "/nuvex/orvo/client/core/proto/AuthService";

class BridgeTest : public testing::CoreFixture {
protected:
    BridgeTest() {
        http_server::Routes routes;
        http_server::HeadChecks checks;
        registerService(probe_, context_, routes, &checks);
        registerService(std::make_shared<AuthService>(context_), context_, routes, &checks);
        registerService(crypto_, context_, routes, &checks);
        registerService(workflow_, context_, routes, &checks);
        startServer(std::move(routes), 4, std::move(checks));
    }

    std::shared_ptr<SettingsProbe> probe_ = std::make_shared<SettingsProbe>();
    std::shared_ptr<CryptoProbe> crypto_ = std::make_shared<CryptoProbe>();
    std::shared_ptr<WorkflowProbe> workflow_ = std::make_shared<WorkflowProbe>();
};

TEST_F(BridgeTest, RoutesAreTheServicesFullNames) {
    EXPECT_EQ(httpRequest(port_, "POST", std::string(kSettings) + "?method=getGlobalSettings", "",
                          testing::withJson())
                  .status,
              200u);
    EXPECT_EQ(
        httpRequest(port_, "POST", "/nuvex/orvo/client/core/proto/Settings?method=x", "", testing::withJson())
            .status,
        404u);
}

TEST_F(BridgeTest, StatusesAndErrorHeaders) {
    auto session = openSession(makeUser());
    const std::string token = bearer(session->id());
    ServiceContext other(io_);
    const std::string foreignToken = "Bearer " + testing::makeToken(other, session->id());
    // The same token with one signature character changed, sent after the
    // genuine one has been verified. The first: each of its six bits is the
    // signature's, where the last one's unused bits must stay zero, so that a
    // change there may make the part not canonical instead.
    std::string forged = token;
    char& changed = forged[forged.rfind('.') + 1];
    changed = changed == 'A' ? 'B' : 'A';

    struct Row {
        std::string query;
        HttpHeaders headers;
        std::string body;
        unsigned status;
        std::optional<std::string> errorCode;  // the three headers when set
        std::string errorCategory;
        std::string errorMessage;
        // The message starts with errorMessage; the rest is the library's.
        bool messagePrefix = false;
        // A 500 before the method ran (the token, the body): the reason in
        // the body too, as every refusal has it.
        bool beforeCall = false;
    };
    const std::string notImplemented = "Method getPersonalSettings() not implemented.";
    const std::string noMethod = "bad request: no method in the query (?method=NAME)";
    // Garbage, another start's key, a changed byte: all "unauthorized", as
    // 401 with the category the desktop knows.
    const std::string badToken = "unauthorized: the local token does not verify (";
    const std::string badSignature =
        "unauthorized: the local token does not verify (invalid signature); sign in again at /auth/new";
    const std::string badJson = "JSON parsing problem: INVALID_ARGUMENT: ";
    const std::string noToken =
        "unauthorized: no \"Authorization: Bearer <token>\"; /auth/new answers the token";
    const std::vector<Row> rows = {
        {std::string(kSettings), {}, "", 400, "27", "client_core", noMethod},
        {std::string(kSettings) + "?method=", {}, "", 400, "27", "client_core", noMethod},
        {std::string(kSettings) + "?format=json", {}, "", 400, "27", "client_core", noMethod},
        {std::string(kSettings) + "?method=nothing",
         {},
         "",
         405,
         "27",
         "client_core",
         "bad request: no method \"nothing\" in nuvex.orvo.client.core.proto.SettingsService; its methods "
         "are "
         "getGlobalSettings, setGlobalSettings, getPersonalSettings, setPersonalSettings"},
        // A format the API does not have was once read as binary.
        {std::string(kSettings) + "?method=getGlobalSettings&format=xml",
         {},
         "",
         400,
         "400",
         "http",
         "bad request: format=xml is not a format of the local API: send format=json for JSON (in lower "
         "case), or no format for binary protobuf"},
        {std::string(kSettings) + "?method=getGlobalSettings&format=JSON",
         {},
         "",
         400,
         "400",
         "http",
         "bad request: format=JSON is not a format of the local API: send format=json for JSON (in lower "
         "case), or no format for binary protobuf"},
        // The desktop signs in again on a 401 of the category "http".
        {std::string(kSettings) + "?method=getPersonalSettings", {}, "", 401, "401", "http", noToken},
        {std::string(kSettings) + "?method=getPersonalSettings",
         {{"Authorization", "Basic dTpw"}},
         "",
         401,
         "401",
         "http",
         noToken},
        {std::string(kSettings) + "?method=getPersonalSettings",
         {{"authorization", "bearer x"}},
         "",
         401,
         "401",
         "http",
         noToken},
        {std::string(kSettings) + "?method=getPersonalSettings",
         {{"Authorization", "Bearer x.y.z"}},
         "",
         401,
         "2",
         "client_core",
         badToken,
         true,
         true},
        {std::string(kSettings) + "?method=getPersonalSettings",
         {{"Authorization", foreignToken}},
         "",
         401,
         "2",
         "client_core",
         badSignature,
         false,
         true},
        {std::string(kSettings) + "?method=getPersonalSettings",
         {{"AUTHORIZATION", token}},
         "",
         500,
         "1",
         "client_core",
         notImplemented},
        {std::string(kSettings) + "?method=getGlobalSettings",
         {{"Authorization", "garbage"}},
         "",
         200,
         {},
         "",
         ""},
        // Bodies that do not convert: malformed, an unknown field, a wrong
        // type, an array; each names its fault after the category's text.
        {std::string(kSettings) + "?method=setGlobalSettings&format=json",
         {},
         "{",
         500,
         "11",
         "pbconvert",
         badJson,
         true,
         true},
        {std::string(kSettings) + "?method=setGlobalSettings&format=json",
         {},
         R"({"nope":1})",
         500,
         "11",
         "pbconvert",
         badJson,
         true,
         true},
        {std::string(kSettings) + "?method=setGlobalSettings&format=json",
         {},
         R"({"settings":{"server_url":5}})",
         500,
         "11",
         "pbconvert",
         badJson,
         true,
         true},
        {std::string(kSettings) + "?method=setGlobalSettings&format=json",
         {},
         R"([{"settings":{}}])",
         500,
         "11",
         "pbconvert",
         badJson,
         true,
         true},
        {std::string(kSettings) + "?method=setGlobalSettings",
         {},
         "\xff\xff\xff",
         400,
         "15",
         "pbconvert",
         "Protobuff parsing problem: the body is not a binary "
         "nuvex.orvo.client.core.proto.SetGlobalSettingsRequest"},
        {std::string(kSettings) + "?method=setGlobalSettings&format=json",
         {},
         R"({"settings":{"server_url":"fail27"}})",
         500,
         "27",
         "workflow",
         "invalid document data: /doc/a; invalidFiles: /tmp/f.json"},
        // A document member of the wrong type is named by its path.
        {std::string(kSettings) + "?method=setGlobalSettings&format=json",
         {},
         R"({"settings":{"server_url":"fail19"}})",
         500,
         "19",
         "workflow",
         "invalid json value: /title"},
        {std::string(kSettings) + "?method=setGlobalSettings&format=json",
         {},
         R"({"settings":{"server_url":"fail21"}})",
         500,
         "21",
         "workflow",
         "invalid argument value: x"},
        {std::string(kSettings) + "?method=setGlobalSettings&format=json",
         {},
         R"({"settings":{"server_url":"fail"}})",
         500,
         "1",
         "client_core",
         "plain failure"},
        {std::string(kAuth) + "?method=prolong", {{"Authorization", token}}, "", 200, {}, "", ""},
        {std::string(kAuth) + "?method=prolong", {{"Authorization", token}}, "", 200, {}, "", ""},
        {std::string(kAuth) + "?method=prolong",
         {{"Authorization", forged}},
         "",
         401,
         "2",
         "client_core",
         badSignature,
         false,
         true},
        // The body of a secret method may hold a PIN: no word of it in the reply.
        {std::string(kSettings) + "?method=setPersonalSettings&format=json",
         {{"Authorization", token}},
         R"({"settings":{"person_private_key":{"container_pin":12345678}}})",
         500,
         "11",
         "pbconvert",
         "JSON parsing problem",
         false,
         true},
        // A good token whose session has gone says so.
        {std::string(kAuth) + "?method=prolong",
         {{"Authorization", bearer(boost::uuids::random_generator()())}},
         "",
         500,
         "2",
         "client_core",
         client::core::errorCategory().message(2) + ": " + ServiceContext::kSessionEndedDetails},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.query + " " + row.body);
        const auto reply = httpRequest(port_, "POST", row.query, row.body, testing::withJson(row.headers));
        EXPECT_EQ(reply.status, row.status);
        EXPECT_EQ(reply.header("X-ORVO-Error-Code"), row.errorCode);
        if (row.errorCode) {
            EXPECT_EQ(reply.header("x-orvo-error-category"), row.errorCategory);
            const std::string message = reply.header("X-ORVO-Error-Message").value_or("");
            if (row.messagePrefix) {
                EXPECT_THAT(message, ::testing::StartsWith(row.errorMessage));
                EXPECT_GT(message.size(), row.errorMessage.size());
            } else {
                EXPECT_EQ(message, row.errorMessage);
            }
        }
        if (row.status == 200) {
            // JSON is answered as JSON, the binary form with no type.
            EXPECT_EQ(reply.header("Content-Type"), row.query.find("format=json") != std::string::npos
                                                        ? std::optional<std::string>("application/json")
                                                        : std::nullopt);
        } else if (row.status == 500 && !row.beforeCall) {
            // A method's failure: the headers only.
            EXPECT_EQ(reply.body, "");
            EXPECT_FALSE(reply.header("Content-Type"));
        } else if (row.status == 500 && row.errorMessage.find(": ") == std::string::npos) {
            // A failure whose details would quote a secret body: none.
            EXPECT_EQ(reply.body, "");
        } else {
            // A refusal before the method ran: its reason as text too.
            EXPECT_EQ(reply.header("Content-Type"), "text/plain; charset=utf-8");
            ASSERT_THAT(reply.body, ::testing::EndsWith("\n"));
            EXPECT_THAT(reply.header("X-ORVO-Error-Message").value_or(""),
                        ::testing::EndsWith(": " + reply.body.substr(0, reply.body.size() - 1)));
        }
    }
}

// A call of a method the service lacks is judged twice, from its head by
// the server and again by the bridge, and logged once. (Refusals share one
// budget per process; CTest runs each case in a process of its own.)
TEST_F(BridgeTest, ARefusedMethodIsLoggedOnce) {
    nuvex::orvo::testing::LogCapture log;
    const auto reply =
        httpRequest(port_, "POST", std::string(kSettings) + "?method=loggedOnce", "", testing::withJson());
    EXPECT_EQ(reply.status, 405u);
    std::size_t lines = 0;
    for (const std::string& line : log.lines()) lines += line.find("\"loggedOnce\"") != std::string::npos;
    // The refusals of a process share one budget: CTest runs each case in a
    // process of its own, a run of the whole program may have spent it.
    if (lines == 0 && log.text().find("call refused") == std::string::npos)
        GTEST_SKIP() << "earlier cases of this process spent the budget of refusals in the log";
    EXPECT_EQ(lines, 1u) << log.text();
}

// The status line the server answers on `fd`, or what came of it in 10 s.
std::string bridgeStatusLine(int fd) {
    std::string got;
    char c;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0 || recv(fd, &c, 1, 0) != 1) break;
        got.push_back(c);
        if (got.ends_with("\r\n")) break;
    }
    return got;
}

// What makes a request a call, decided from its head.
TEST_F(BridgeTest, OnlyAPostOfJsonOrProtobufWithOneMethodIsACall) {
    auto session = openSession(makeUser());
    const std::string token = bearer(session->id());
    const std::string prolong = std::string(kAuth) + "?method=prolong";
    struct Row {
        std::string verb;
        std::string target;
        nuvex::orvo::testing::HttpHeaders headers;
        unsigned status;
    };
    const std::vector<Row> rows = {
        {"POST", prolong, {{"Authorization", token}, {"Content-Type", "application/json"}}, 200},
        {"POST",
         prolong,
         {{"Authorization", token}, {"Content-Type", "Application/JSON; charset=utf-8"}},
         200},
        {"POST", prolong, {{"Authorization", token}, {"Content-Type", "application/x-protobuf"}}, 200},
        {"POST", prolong, {{"Authorization", token}, {"Content-Type", "application/octet-stream"}}, 200},
        {"GET", prolong, {{"Authorization", token}, {"Content-Type", "application/json"}}, 405},
        {"FOO", prolong, {{"Authorization", token}, {"Content-Type", "application/json"}}, 405},
        {"P\x01ST", prolong, {{"Authorization", token}, {"Content-Type", "application/json"}}, 405},
        {"POST", prolong, {{"Authorization", token}}, 415},
        {"POST", prolong, {{"Authorization", token}, {"Content-Type", "text/plain"}}, 415},
        {"POST",
         prolong,
         {{"Authorization", token}, {"Content-Type", "application/x-www-form-urlencoded"}},
         415},
        // The second method would otherwise be the one called.
        {"POST",
         prolong + "&method=logout",
         {{"Authorization", token}, {"Content-Type", "application/json"}},
         400},
        {"POST",
         prolong + "&format=json&format=x",
         {{"Authorization", token}, {"Content-Type", "application/json"}},
         400},
        {"GET", std::string(kSettings) + "?method=setGlobalSettings", {}, 405},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.verb + " " + row.target);
        std::string head = row.verb + " " + row.target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        for (const auto& [name, value] : row.headers) head += name + ": " + value + "\r\n";
        const int fd = testing::sendUnread(port_, head + "Content-Length: 0\r\n\r\n");
        EXPECT_THAT(bridgeStatusLine(fd),
                    ::testing::StartsWith("HTTP/1.1 " + std::to_string(row.status) + " "));
        close(fd);
    }
    // Nothing refused reached the service.
    EXPECT_TRUE(hasSession(session->id()));
    EXPECT_EQ(probe_->received, "");
}

// Resident memory of this process in bytes.
std::size_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

TEST_F(BridgeTest, ALargeBodyIsRefusedFromTheHeadBeforeItIsRead) {
    auto session = openSession(makeUser());
    struct Row {
        std::string target;
        std::string authorization;
        std::uint32_t length;
        unsigned status;
    };
    const std::vector<Row> rows = {
        // Without a token: small bodies only.
        {std::string(kSettings) + "?method=setGlobalSettings&format=json", "", 200u * 1024 * 1024, 413},
        {std::string(kSettings) + "?method=setGlobalSettings&format=json", "", 64 * 1024 + 1, 413},
        {std::string(kSettings) + "?method=getGlobalSettings&format=json", "", 4 * 1024 + 1, 413},
        // With a token, a method without arguments: "{}".
        {std::string(kAuth) + "?method=prolong&format=json", bearer(session->id()), 4 * 1024 + 1, 413},
        // No token, or one that fails: no more than the few bytes of an error.
        {std::string(kSettings) + "?method=setPersonalSettings&format=json", "", 4 * 1024 + 1, 413},
        {std::string(kSettings) + "?method=setPersonalSettings&format=json", "Bearer a.b.c", 4 * 1024 + 1,
         413},
        // With a token: a document's 16 MiB, and more for the bytes signCms signs.
        {std::string(kSettings) + "?method=setPersonalSettings&format=json", bearer(session->id()),
         16 * 1024 * 1024 + 1, 413},
        {std::string(kWorkflow) + "?method=createWorkflow", bearer(session->id()), 16 * 1024 * 1024 + 1, 413},
        {std::string(kCrypto) + "?method=signCms", bearer(session->id()), kLargestCallBody + 1, 413},
    };
    const std::size_t before = residentBytes();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.target + " " + std::to_string(row.length));
        // The head alone: an answer that waited for the body would not come.
        const int fd = testing::sendUnread(
            port_, "POST " + row.target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                       (row.authorization.empty() ? "" : "Authorization: " + row.authorization + "\r\n") +
                       "Content-Type: application/json\r\nContent-Length: " + std::to_string(row.length) +
                       "\r\n\r\n");
        EXPECT_THAT(bridgeStatusLine(fd),
                    ::testing::StartsWith("HTTP/1.1 " + std::to_string(row.status) + " "));
        close(fd);
    }
    // Four clients that send 64 MiB each after the head: the server reads
    // none of it into memory.
    std::vector<std::thread> senders;
    for (int i = 0; i < 4; ++i) {
        senders.emplace_back([this] {
            const int fd =
                testing::sendUnread(port_, "POST " + std::string(kSettings) +
                                               "?method=getGlobalSettings HTTP/1.1\r\nContent-Type: "
                                               "application/json\r\nContent-Length: 67108864\r\n\r\n");
            const std::string chunk(1 << 20, 'x');
            for (int n = 0; n < 64; ++n) {
                if (::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) <= 0) break;
            }
            close(fd);
        });
    }
    for (auto& t : senders) t.join();
    EXPECT_LT(residentBytes(), before + 32u * 1024 * 1024);
    EXPECT_EQ(probe_->received, "");
}

// signCms takes a file's bytes in a body past a document's size.
TEST_F(BridgeTest, SignCmsTakesMoreThanADocument) {
    auto session = openSession(makeUser());
    proto::SignCmsRequest request;
    request.set_data(std::string(20 * 1024 * 1024, 'd'));
    const auto reply =
        httpRequest(port_, "POST", std::string(kCrypto) + "?method=signCms", request.SerializeAsString(),
                    {{"Authorization", bearer(session->id())}, {"Content-Type", "application/x-protobuf"}});
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(crypto_->dataSize, 20u * 1024 * 1024);
}

// A list longer than any method takes is refused with a reason before the
// method runs, also when its entries are two bytes each.
TEST_F(BridgeTest, ListsAreBoundedByWhatAMethodTakes) {
    auto session = openSession(makeUser());
    const auto create = [&](const std::string& body, const std::string& type) {
        workflow_->events = -1;
        return httpRequest(
            port_, "POST",
            std::string(kWorkflow) + "?method=createWorkflow" + (type == "json" ? "&format=json" : ""), body,
            {{"Authorization", bearer(session->id())},
             {"Content-Type", type == "json" ? "application/json" : "application/x-protobuf"}});
    };
    const auto events = [](int count) {
        service::workflow::proto::CreateWorkflowRequest request;
        request.set_workflow_type("t");
        for (int i = 0; i < count; ++i) request.add_events();
        return request.SerializeAsString();
    };
    const auto jsonEvents = [](int count) {
        std::string json = R"({"workflow_type":"t","events":[)";
        for (int i = 0; i < count; ++i) json += i ? ",{}" : "{}";
        return json + "]}";
    };
    auto reply = create(events(10'000), "binary");
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(workflow_->events, 10'000);
    // Document data is free in form: a document of 26,000 rows of four
    // fields (130,000 entries in 1.1 MB) is taken, as JSON and as binary.
    std::string table = R"({"workflow_type":"t","events":[{"document_data":{"rows":[)";
    for (int i = 0; i < 26'000; ++i)
        table += std::string(i ? "," : "") + R"({"number":)" + std::to_string(i) +
                 R"(,"name":"row name","amount":12345.5,"note":"a note of the row"})";
    table += "]}}]}";
    ASSERT_GT(table.size(), 1'000'000u);
    reply = create(table, "json");
    EXPECT_EQ(reply.status, 200u) << reply.header("X-ORVO-Error-Message").value_or("");
    EXPECT_EQ(workflow_->events, 1);
    service::workflow::proto::CreateWorkflowRequest document;
    document.set_workflow_type("t");
    auto& tableRows =
        *(*document.add_events()->mutable_document_data()->mutable_fields())["rows"].mutable_list_value();
    for (int i = 0; i < 26'000; ++i) {
        auto& fields = *tableRows.add_values()->mutable_struct_value()->mutable_fields();
        fields["number"].set_number_value(i);
        fields["name"].set_string_value("row name");
        fields["amount"].set_number_value(12345.5);
        fields["note"].set_string_value("a note of the row");
    }
    reply = create(document.SerializeAsString(), "binary");
    EXPECT_EQ(reply.status, 200u) << reply.header("X-ORVO-Error-Message").value_or("");
    EXPECT_EQ(workflow_->events, 1);

    struct Row {
        std::string body;
        std::string type;
        std::string message;
    };
    // Entries of four or five bytes of document data: more than the body's
    // bytes allow.
    std::string nulls = R"({"events":[{"document_data":{"list":[)";
    for (int i = 0; i < 3'000'000; ++i) nulls += i ? ",null" : "null";
    nulls += "]}}]}";
    service::workflow::proto::CreateWorkflowRequest nullsRequest;
    auto& list =
        *(*nullsRequest.add_events()->mutable_document_data()->mutable_fields())["list"].mutable_list_value();
    for (int i = 0; i < 3'000'000; ++i) list.add_values()->set_null_value(google::protobuf::NULL_VALUE);
    const std::string pastBound = "google.protobuf.ListValue.values brings the lists of the body past ";
    const Row rows[] = {
        {events(10'001), "binary", "CreateWorkflowRequest.events has more than 10000 entries"},
        {events(3'000'000), "binary", "CreateWorkflowRequest.events has more than 10000 entries"},
        {jsonEvents(10'001), "json", "CreateWorkflowRequest.events has more than 10000 entries"},
        {nulls, "json", pastBound + std::to_string(100'000 + nulls.size() / 8) + " entries in all"},
        {nullsRequest.SerializeAsString(), "binary", pastBound},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        reply = create(row.body, row.type);
        EXPECT_EQ(reply.status, 400u);
        EXPECT_THAT(reply.header("X-ORVO-Error-Message").value_or(""), ::testing::HasSubstr(row.message));
        EXPECT_EQ(workflow_->events, -1);
    }
}

TEST_F(BridgeTest, JsonAndBinaryBodies) {
    // JSON in, JSON out; the format may come before the method.
    auto reply = httpRequest(port_, "POST", std::string(kSettings) + "?format=json&method=getGlobalSettings",
                             "", testing::withJson());
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.body, R"({"settings":{"server_url":"http://platform"}})");
    EXPECT_EQ(reply.header("Content-Length"), std::to_string(reply.body.size()));

    // A pair without "=" ends the query: the format is not seen, the reply is binary.
    reply = httpRequest(port_, "POST", std::string(kSettings) + "?method=getGlobalSettings&x&format=json", "",
                        testing::withJson());
    proto::GetGlobalSettingsResponse binary;
    ASSERT_TRUE(binary.ParseFromString(reply.body));
    EXPECT_EQ(binary.settings().server_url(), "http://platform");

    proto::SetGlobalSettingsRequest request;
    request.mutable_settings()->set_server_url("http://binary");
    reply = httpRequest(port_, "POST", std::string(kSettings) + "?method=setGlobalSettings",
                        request.SerializeAsString(), {{"Content-Type", "application/x-protobuf"}});
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.body, "");
    EXPECT_EQ(probe_->received, "http://binary");

    reply = httpRequest(port_, "POST", std::string(kSettings) + "?method=setGlobalSettings&format=json",
                        R"({"settings":{"server_url":"http://json"}})", testing::withJson());
    EXPECT_EQ(reply.body, "{}");
    EXPECT_EQ(probe_->received, "http://json");

    // No body: the request keeps its defaults.
    reply = httpRequest(port_, "POST", std::string(kSettings) + "?method=setGlobalSettings&format=json", "",
                        testing::withJson());
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(probe_->received, "");
}

TEST_F(BridgeTest, SecretMethodsReadTheirBodiesAndAnswer) {
    auto session = openSession(makeUser());
    for (const char* format : {"&format=json", ""}) {
        SCOPED_TRACE(format);
        std::string body = R"({"settings":{"person_private_key":{"container_pin":"1234"}}})";
        if (*format == '\0') {
            proto::SetPersonalSettingsRequest request;
            request.mutable_settings()->mutable_person_private_key()->set_container_pin("1234");
            body = request.SerializeAsString();
        }
        probe_->pin.clear();
        const auto reply =
            httpRequest(port_, "POST", std::string(kSettings) + "?method=setPersonalSettings" + format, body,
                        testing::withJson({{"Authorization", bearer(session->id())}}));
        EXPECT_EQ(reply.status, 200u);
        EXPECT_EQ(probe_->pin, "1234");
    }
}

TEST_F(BridgeTest, TheTokenCarriesTheApplicationSession) {
    auto session = openSession(makeUser());
    const auto reply = httpRequest(port_, "POST", std::string(kAuth) + "?method=logout&format=json", "",
                                   testing::withJson({{"Authorization", bearer(session->id())}}));
    EXPECT_EQ(reply.status, 200u);
    EXPECT_FALSE(hasSession(session->id()));
}

// The clock set back (or on) after a sign-in: the token's times are then
// ahead of (or behind) the wall clock by more than the leeway, and its
// session goes on, on the first call with it and on the next ones.
TEST_F(BridgeTest, ATokenStaysGoodWhenTheClockIsChanged) {
    const auto now = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    struct Row {
        const char* what;
        std::uint64_t iat;
    } rows[] = {
        {"set back by 10 minutes", now + 600},
        {"set back by a day", now + 86'400},
        {"set on by a year", now - 365 * 86'400},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto session = openSession(makeUser());
        const std::string token = "Bearer " + testing::makeTokenIssuedAt(*context_, session->id(), row.iat);
        for (int call = 0; call < 2; ++call) {
            const auto reply = httpRequest(port_, "POST", std::string(kAuth) + "?method=prolong&format=json",
                                           "", testing::withJson({{"Authorization", token}}));
            EXPECT_EQ(reply.status, 200u) << reply.header("X-ORVO-Error-Message").value_or("");
        }
        EXPECT_TRUE(hasSession(session->id()));
    }
}

TEST(SecureClearFieldsTest, WipesMarkedStringsOnly) {
    proto::SetPersonalSettingsRequest request;
    auto* key = request.mutable_settings()->mutable_person_private_key();
    key->set_container_pin("123456");
    key->set_container_name("name");
    key->set_cert("cert");
    secureClearFields(request, nullptr);
    EXPECT_EQ(key->container_pin().size(), 6u);
    EXPECT_NE(key->container_pin(), "123456");
    EXPECT_EQ(key->container_name(), "name");
    EXPECT_EQ(key->cert(), "cert");
}

TEST(QueryTest, MethodAndFormat) {
    struct Row {
        std::string target, method, format;
    };
    const std::vector<Row> rows = {
        {"/s", "", ""},
        {"/s?method=a", "a", ""},
        {"/s?format=json&method=a", "a", "json"},
        {"/s?method=a&method=b", "b", ""},
        {"/s?method=a&x&format=json", "a", ""},
        {"/s?method=a%20b&format=JSON", "a%20b", "JSON"},
        {"/s?method==a", "=a", ""},
    };
    for (const Row& row : rows) {
        const auto q = aux::parseQuery(row.target);
        EXPECT_EQ(q.method, row.method) << row.target;
        EXPECT_EQ(q.format, row.format) << row.target;
    }
}

}  // namespace
}  // namespace nuvex::orvo::client::core
