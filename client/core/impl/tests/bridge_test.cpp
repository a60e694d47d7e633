#include "core_fixture.h"

#include "core/auth_service.h"
#include "core/proto_rpc_controller.h"
#include "core/secure_clear_fields.h"
#include "orvo/client/core/interface/idl/settings_service.pb.h"
#include "pbconvert/json.h"
#include "testing/loopback_http.h"
#include "utils/errors/client_core.h"
#include "utils/errors/workflow.h"
#include "utils/exception.h"

#include <gmock/gmock.h>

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

constexpr std::string_view kSettings = "/nuvex/orvo/client/core/proto/SettingsService";
constexpr std::string_view kAuth = "/nuvex/orvo/client/core/proto/AuthService";

class BridgeTest : public testing::CoreFixture {
protected:
    BridgeTest() {
        http_server::Routes routes;
        registerService(probe_, context_, routes);
        registerService(std::make_shared<AuthService>(context_), context_, routes);
        startServer(std::move(routes));
    }

    std::shared_ptr<SettingsProbe> probe_ = std::make_shared<SettingsProbe>();
};

TEST_F(BridgeTest, RoutesAreTheServicesFullNames) {
    EXPECT_EQ(httpRequest(port_, "POST", std::string(kSettings) + "?method=getGlobalSettings").status, 200u);
    EXPECT_EQ(httpRequest(port_, "POST", "/nuvex/orvo/client/core/proto/Settings?method=x").status, 404u);
}

TEST_F(BridgeTest, StatusesAndErrorHeaders) {
    auto session = openSession(makeUser());
    const std::string token = bearer(session->id());
    ServiceContext other(io_);
    const std::string foreignToken = "Bearer " + testing::makeToken(other, session->id());
    // The same token with one signature character changed, sent after the
    // genuine one has been verified.
    std::string forged = token;
    forged.back() = forged.back() == 'A' ? 'B' : 'A';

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
    };
    const std::string notImplemented = "Method getPersonalSettings() not implemented.";
    const std::string noMethod = "bad request: no method in the query (?method=NAME)";
    // Garbage, another start's key, a changed byte: all "unauthorized", the
    // status the desktop knows (500, not the 401 of a missing token) kept.
    const std::string badToken = "unauthorized: the local token does not verify (";
    const std::string badSignature =
        "unauthorized: the local token does not verify (invalid signature); sign in again at /auth/new";
    const std::string badJson = "JSON parsing problem: INVALID_ARGUMENT: ";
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
         "bad request: no method \"nothing\" in nuvex.orvo.client.core.proto.SettingsService"},
        {std::string(kSettings) + "?method=getPersonalSettings", {}, "", 401, {}, "", ""},
        {std::string(kSettings) + "?method=getPersonalSettings",
         {{"Authorization", "Basic dTpw"}},
         "",
         401,
         {},
         "",
         ""},
        {std::string(kSettings) + "?method=getPersonalSettings",
         {{"authorization", "bearer x"}},
         "",
         401,
         {},
         "",
         ""},
        {std::string(kSettings) + "?method=getPersonalSettings",
         {{"Authorization", "Bearer x.y.z"}},
         "",
         500,
         "2",
         "client_core",
         badToken,
         true},
        {std::string(kSettings) + "?method=getPersonalSettings",
         {{"Authorization", foreignToken}},
         "",
         500,
         "2",
         "client_core",
         badSignature},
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
         true},
        {std::string(kSettings) + "?method=setGlobalSettings&format=json",
         {},
         R"({"nope":1})",
         500,
         "11",
         "pbconvert",
         badJson,
         true},
        {std::string(kSettings) + "?method=setGlobalSettings&format=json",
         {},
         R"({"settings":{"server_url":5}})",
         500,
         "11",
         "pbconvert",
         badJson,
         true},
        {std::string(kSettings) + "?method=setGlobalSettings&format=json",
         {},
         R"([{"settings":{}}])",
         500,
         "11",
         "pbconvert",
         badJson,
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
         500,
         "2",
         "client_core",
         badSignature},
        // The body of a secret method may hold a PIN: no word of it in the reply.
        {std::string(kSettings) + "?method=setPersonalSettings&format=json",
         {{"Authorization", token}},
         R"({"settings":{"person_private_key":{"container_pin":12345678}}})",
         500,
         "11",
         "pbconvert",
         "JSON parsing problem"},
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
        const auto reply = httpRequest(port_, "POST", row.query, row.body, row.headers);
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
            EXPECT_EQ(reply.body, "");
        }
        EXPECT_FALSE(reply.header("Content-Type"));
    }
}

TEST_F(BridgeTest, JsonAndBinaryBodies) {
    // JSON in, JSON out; the format may come before the method.
    auto reply = httpRequest(port_, "POST", std::string(kSettings) + "?format=json&method=getGlobalSettings");
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.body, R"({"settings":{"server_url":"http://platform"}})");
    EXPECT_EQ(reply.header("Content-Length"), std::to_string(reply.body.size()));

    // A pair without "=" ends the query: the format is not seen, the reply is binary.
    reply = httpRequest(port_, "POST", std::string(kSettings) + "?method=getGlobalSettings&x&format=json");
    proto::GetGlobalSettingsResponse binary;
    ASSERT_TRUE(binary.ParseFromString(reply.body));
    EXPECT_EQ(binary.settings().server_url(), "http://platform");

    proto::SetGlobalSettingsRequest request;
    request.mutable_settings()->set_server_url("http://binary");
    reply = httpRequest(port_, "POST", std::string(kSettings) + "?method=setGlobalSettings",
                        request.SerializeAsString());
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.body, "");
    EXPECT_EQ(probe_->received, "http://binary");

    reply = httpRequest(port_, "POST", std::string(kSettings) + "?method=setGlobalSettings&format=json",
                        R"({"settings":{"server_url":"http://json"}})");
    EXPECT_EQ(reply.body, "{}");
    EXPECT_EQ(probe_->received, "http://json");

    // No body: the request keeps its defaults.
    reply = httpRequest(port_, "POST", std::string(kSettings) + "?method=setGlobalSettings&format=json");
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
                        {{"Authorization", bearer(session->id())}});
        EXPECT_EQ(reply.status, 200u);
        EXPECT_EQ(probe_->pin, "1234");
    }
}

TEST_F(BridgeTest, TheTokenCarriesTheApplicationSession) {
    auto session = openSession(makeUser());
    const auto reply = httpRequest(port_, "POST", std::string(kAuth) + "?method=logout&format=json", "",
                                   {{"Authorization", bearer(session->id())}});
    EXPECT_EQ(reply.status, 200u);
    EXPECT_FALSE(hasSession(session->id()));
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
