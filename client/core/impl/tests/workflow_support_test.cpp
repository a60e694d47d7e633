// What a person's workflows get from the user session: the request factory
// that keeps the bearer token on the platform's host, and the snapshot of
// workflow versions that the local monitoring service answers from.
#include "core_fixture.h"

#include "core/monit_service.h"
#include "core/workflow_request_factory.h"
#include "crypto/secure.h"
#include "orvo/services/monit/interface/idl/monit.pb.h"
#include "pbconvert/json.h"
#include "testing/loopback_http.h"
#include "testing/platform_standin.h"

#include <gmock/gmock.h>

namespace nuvex::orvo::client::core {
namespace {

using nuvex::orvo::testing::HttpReply;
using nuvex::orvo::testing::PlatformStandin;

class WorkflowRequestFactoryTest : public testing::CoreFixture {
protected:
    // The token is set on the person's own factory; the tests then look at what the separate
    // factory for workflows makes of it.
    WorkflowRequestFactoryTest() {
        startThreads(2);
        user_->requestFactory().setBaseUrl(standin_.baseUrl());
        http::client::IRequest::Headers headers;
        headers.emplace("Authorization", "Bearer the-token");
        headers.emplace("Expect", "");
        user_->requestFactory().setRequestHeaders(std::move(headers), true);
    }

    // The "Authorization" that the stand-in received for `url` (a path is
    // taken on the platform's base URL), after `prepare` has run on the request.
    std::optional<std::string> sentAuthorization(
        const std::string& url, const std::function<void(http::client::IRequest&)>& prepare = {}) {
        // Empties the log, so that the one entry expected below belongs to this request.
        standin_.reset();
        auto request = user_->workflowRequestFactory()->create();
        if (url.find("://") != std::string::npos)
            request->setFullUrl(url);
        else
            request->setPathQuery(url);
        if (prepare) prepare(*request);
        // A reply of 404 is thrown as std::system_error, but by then the request has been
        // recorded.
        try {
            request->get();
        } catch (const std::system_error&) {
            // 404 of the stand-in: only what it received matters.
        }
        const auto log = standin_.requests();
        // The failure has to be added explicitly: the returned nullopt alone looks like a request
        // without the header, which some rows expect.
        if (log.size() != 1) {
            ADD_FAILURE() << log.size() << " requests for " << url;
            return std::nullopt;
        }
        return log[0].header("Authorization");
    }

    // Declared before user_, so it is up before the person is made and is destroyed after it.
    PlatformStandin standin_{std::vector<std::string>{"127.0.0.2"}};
    std::shared_ptr<UserSession> user_ = makeUser();
};

TEST_F(WorkflowRequestFactoryTest, TheBearerTokenGoesToThePlatformsHostOnly) {
    const std::string port = std::to_string(standin_.port());
    struct Row {
        std::string url;
        std::optional<std::string> authorization;
    };
    const Row rows[] = {
        {"/download/x", "Bearer the-token"},
        {"http://127.0.0.1:" + port + "/elsewhere", "Bearer the-token"},
        {"HTTP://127.0.0.1:" + port + "/case", "Bearer the-token"},
        {"http://127.0.0.2:" + port + "/other-host", std::nullopt},
        // The URL's own credentials are the workflow's.
        {"http://user:pw@127.0.0.2:" + port + "/with-user-info", "Basic dXNlcjpwdw=="},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url);
        EXPECT_EQ(sentAuthorization(row.url), row.authorization);
    }
    // The workflow's own credentials for another host stay.
    EXPECT_EQ(sentAuthorization("http://127.0.0.2:" + port + "/own",
                                [](http::client::IRequest& r) {
                                    // Set by the workflow itself, "own" in base64. Only the
                                    // person's token is withheld from a foreign host, not the
                                    // header as such.
                                    r.requestHeaders().emplace("Authorization", "Basic b3du");
                                }),
              "Basic b3du");

    // One request sent to the platform and then elsewhere loses the token.
    auto request = user_->workflowRequestFactory()->create();
    // The first request goes to the platform and is entitled to the token. The object is then used
    // again, so a token kept from the first round would travel along.
    request->setPathQuery("/first");
    EXPECT_THROW(request->get(), std::system_error);
    request->setFullUrl("http://127.0.0.2:" + port + "/second");
    // Removes the first request from the log, so that index 0 below is the one to the foreign
    // host.
    standin_.reset();
    EXPECT_THROW(request->get(), std::system_error);
    ASSERT_EQ(standin_.requests().size(), 1u);
    EXPECT_EQ(standin_.requests()[0].header("Authorization"), std::nullopt);
}

// Origins are compared as text, so equal targets must give equal strings: scheme and host in lower
// case, the port written out even when it is the default 443, credentials, path and query dropped.
// A bare path has no origin and gives an empty string.
TEST(UrlOriginTest, IsWhatLibcurlConnectsTo) {
    EXPECT_EQ(aux::urlOrigin("https://Platform.Example/x?y"), "https://platform.example:443");
    EXPECT_EQ(aux::urlOrigin("http://a:b@host:8080"), "http://host:8080");
    EXPECT_EQ(aux::urlOrigin("/only/a/path"), "");
}

// Ends in "method=", so a caller only appends the method's name.
constexpr char kMonitPath[] = "/nuvex/orvo/service/monit/proto/Monit?format=json&method=";

class MonitServiceTest : public testing::CoreFixture {
protected:
    MonitServiceTest() {
        http_server::Routes routes;
        registerService(std::make_shared<MonitService>(context_), context_, routes);
        startServer(std::move(routes), 2);
    }

    // Takes an id and not a session, so that a test can also send one that belongs to no session.
    HttpReply call(const std::string& method, const std::string& json, const boost::uuids::uuid& sid) {
        return nuvex::orvo::testing::httpRequest(port_, "POST", kMonitPath + method, json,
                                                 testing::withJson({{"Authorization", bearer(sid)}}));
    }
};

TEST_F(MonitServiceTest, VersionsComeFromTheSessionsSnapshot) {
    auto user = makeUser();
    auto versions = std::make_shared<WorkflowVersions>();
    // The person and the test share this object: the replace() further down shows in the next
    // reply without a new session.
    user->setWorkflowVersions(versions);
    auto session = openSession(user);

    // Taken when the platform's call failed: empty, and no error.
    HttpReply all = call("getAllWorkflowVersions", "{}", session->id());
    ASSERT_EQ(all.status, 200u);
    EXPECT_EQ(all.body, R"({"workflow_versions":[]})");

    versions->replace({{"licence", "3.1"}, {"permit", "1.0"}});
    all = call("getAllWorkflowVersions", "{}", session->id());
    ASSERT_EQ(all.status, 200u);
    service::monit::proto::GetAllWorkflowVersionsResponse list;
    // Parsed and not compared as text, so that the test does not depend on the order of the
    // entries.
    jsonToProtobuf3(all.body, list);
    ASSERT_EQ(list.workflow_versions_size(), 2);
    for (const auto& entry : list.workflow_versions()) {
        EXPECT_EQ(entry.workflow_version(), entry.workflow_type() == "licence" ? "3.1" : "1.0");
        // The snapshot holds pairs of type and version, so there is no id to report, and the field
        // stays unset instead of being empty.
        EXPECT_FALSE(entry.has_workflow_version_id());
    }

    struct Row {
        const char* type;
        const char* reply;
    };
    // The lookup respects case: "permit" gives 1.0, while "Permit" is unknown. An unknown type is
    // answered with status 200 and an empty version.
    for (const Row& row :
         {Row{"permit", R"({"workflow_version":"1.0"})"}, Row{"Permit", R"({"workflow_version":""})"}}) {
        SCOPED_TRACE(row.type);
        const HttpReply one = call("getWorkflowVersion",
                                   std::string(R"({"workflow_type":")") + row.type + "\"}", session->id());
        EXPECT_EQ(one.status, 200u);
        EXPECT_EQ(one.body, row.reply);
    }

    // The other methods keep their defaults, which the bridge answers as
    // not implemented.
    const HttpReply other = call("getServerInfo", "{}", session->id());
    EXPECT_EQ(other.status, 500u);
    EXPECT_EQ(other.header("X-ORVO-Error-Code"), "1");
}

// A person without a snapshot is refused with code 20, unlike one whose snapshot is empty, who
// gets an empty list. The nil id belongs to no session and gives code 2.
TEST_F(MonitServiceTest, ASessionWithoutRunTimeOrWithoutSessionIsRefused) {
    auto operatorSession = openSession(makeUser());
    struct Row {
        boost::uuids::uuid sid;
        const char* code;
    };
    for (const Row& row : {Row{operatorSession->id(), "20"}, Row{boost::uuids::uuid{}, "2"}}) {
        // Both methods get an empty object; the session is refused before the missing
        // workflow_type could matter.
        for (const char* method : {"getAllWorkflowVersions", "getWorkflowVersion"}) {
            SCOPED_TRACE(method);
            const HttpReply reply = call(method, "{}", row.sid);
            EXPECT_EQ(reply.status, 500u);
            EXPECT_EQ(reply.header("X-ORVO-Error-Category"), "client_core");
            EXPECT_EQ(reply.header("X-ORVO-Error-Code"), row.code);
        }
    }
}

}  // namespace
}  // namespace nuvex::orvo::client::core
