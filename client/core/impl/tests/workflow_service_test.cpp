// The local API's workflow service over a user session with its run-time,
// the platform played by the stand-in, definitions in a temporary
// workflows_config folder.
#include "core/workflow_service.h"

#include "core_fixture.h"
#include "token_client.h"

#include "core/workflow_runtime.h"
#include "testing/loopback_http.h"
#include "testing/platform_standin.h"

#include <boost/uuid/uuid_io.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <future>

namespace nuvex::orvo::client::core::workflow_service_test {
namespace {

using namespace std::chrono_literals;
using ::nuvex::orvo::testing::PlatformStandin;
using ::nuvex::orvo::testing::StandinReply;
using ::testing::HasSubstr;
using ::testing::Not;

const char* const kDefinition = R"(<wf><document_data>
  <title type="string"/><count type="integer" min_occurs="0"/></document_data>
<states initial="new">
  <state id="new"><on_enter/>
    <transition event="fill" target="new"><action>
      <merge_document_data validate_data="false"><data><event_data/></data></merge_document_data></action></transition>
    <transition event="bad" target="new"><action><throw message="refused"/></action></transition>
    <transition event="save" target="saved"/>
  </state>
  <state id="saved" persist="true"><on_enter/>
    <transition event="next" target="done"/><transition event="next" target="done"/></state>
  <state id="done" persist="true"><on_enter/></state>
</states></wf>)";

struct Reply {
    unsigned status;
    std::string body;
    std::string code, category, message;
};

class WorkflowServiceTest : public testing::CoreFixture {
protected:
    static void SetUpTestSuite() { standin_ = std::make_unique<PlatformStandin>(); }
    static void TearDownTestSuite() { standin_.reset(); }

    WorkflowServiceTest() {
        standin_->reset();
        const auto folder = context_->workFolder().parent_path() / "workflows_config" / "workflows";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "flow.xml") << kDefinition;
        std::ofstream(folder / "hidden.xml") << kDefinition;
        standin_->setReply(::nuvex::orvo::testing::kWorkflowServicePath, "getEnabledWorkflowTypes",
                           StandinReply::message(R"({"workflow_types": ["flow"]})"));
        http_server::Routes routes;
        registerService(std::make_shared<WorkflowService>(context_), context_, routes);
        startServer(std::move(routes), 4);
        user_ = makeUser();
        user_->requestFactory().setBaseUrl(standin_->baseUrl());
        // The platform makes the person of the token the owner of what it stores.
        ::nuvex::orvo::testing::StandinUser person{"ivanov", "secret"};
        person.personId = boost::uuids::to_string(user_->personId());
        standin_->addUser(person);
        auto token = ::nuvex::orvo::testing::httpRequest(standin_->port(), "POST", "/auth/new", "",
                                                         {{"Authorization", "Basic aXZhbm92OnNlY3JldA=="}});
        aux::setTokenHeaders(user_->requestFactory(), crypto::SecureString(token.body, nullptr));
        user_->createRuntime(*context_);
        session_ = openSession(user_);
    }

    ~WorkflowServiceTest() override { user_.reset(); }

    Reply call(const std::string& method, const std::string& json,
               const std::shared_ptr<AppSession>& session = nullptr) {
        auto reply = ::nuvex::orvo::testing::httpRequest(
            port_, "POST", "/nuvex/orvo/service/workflow/proto/Workflow?method=" + method + "&format=json",
            json,
            {{"Authorization", bearer((session ? session : session_)->id())},
             {"Content-Type", "application/json"}},
            20s);
        auto header = [&](const char* name) {
            auto value = ::nuvex::orvo::testing::findHeader(reply.headers, name);
            return value ? *value : std::string();
        };
        return {reply.status, reply.body, header("X-ORVO-Error-Code"), header("X-ORVO-Error-Category"),
                header("X-ORVO-Error-Message")};
    }

    std::string create(const std::string& events) {
        auto reply = call("createWorkflow", R"({"workflow_type": "flow", "events": [)" + events + "]}");
        EXPECT_EQ(reply.status, 200u) << reply.message;
        const auto at = reply.body.find("\"workflow_id\":\"");
        return at == std::string::npos ? std::string() : reply.body.substr(at + 15, 36);
    }

    static inline std::unique_ptr<PlatformStandin> standin_;
    std::shared_ptr<UserSession> user_;
    std::shared_ptr<AppSession> session_;
};

TEST_F(WorkflowServiceTest, EventsFillTheDocumentAndAStoredWorkflowMovesOn) {
    EXPECT_THAT(call("getEnabledWorkflowTypes", "{}").body, HasSubstr(R"("flow")"));
    const auto id = create(
        R"({"id": "fill", "document_data": {"title": "T"}}, {"id": "fill", "json_value": {"count": 2}},
           {"id": "save"})");
    ASSERT_EQ(id.size(), 36u);
    const auto stored = standin_->workflowStore();
    EXPECT_THAT(stored, HasSubstr(R"("state": "saved")"));
    EXPECT_THAT(stored, HasSubstr(R"("title": "T")"));
    EXPECT_THAT(stored, HasSubstr(R"("count": 2)"));
    EXPECT_THAT(stored, HasSubstr(id));

    // The stored copy is what the event reaches, also after a restart.
    user_->runtime()->unloadWorkflow(boost::lexical_cast<boost::uuids::uuid>(id));
    auto moved = call("processEvent", R"({"workflow_id": "{)" + id + R"(}", "event": {"id": "next"}})");
    EXPECT_EQ(moved.status, 200u) << moved.message;
    EXPECT_THAT(moved.body, HasSubstr(R"("processed":true)"));
    EXPECT_THAT(standin_->workflowStore(), HasSubstr(R"("state": "done")"));
    auto ignored = call("processEvent", R"({"workflow_id": ")" + id + R"(", "event": {"id": "none"}})");
    EXPECT_EQ(ignored.status, 200u);
    EXPECT_THAT(ignored.body, Not(HasSubstr("true")));

    EXPECT_THAT(call("getAcceptableEvents", R"({"workflow_type": "flow", "workflow_state": "saved"})").body,
                HasSubstr(R"(["next","next"])"));
}

TEST_F(WorkflowServiceTest, ACreatedWorkflowLivesInMemoryUntilItIsStored) {
    const auto id = create(R"({"id": "fill", "document_data": {"title": "T"}})");
    EXPECT_TRUE(standin_->workflowStore().find(id) == std::string::npos);
    // Not on the platform yet: fed as it is, not looked for there.
    auto reply = call("processEvent", R"({"workflow_id": ")" + id + R"(", "event": {"id": "save"}})");
    EXPECT_EQ(reply.status, 200u) << reply.message;
    EXPECT_THAT(standin_->workflowStore(), HasSubstr(id));
}

TEST_F(WorkflowServiceTest, EventsOfACreateRunInOrderAndStopAtTheFirstFailure) {
    auto reply = call("createWorkflow", R"({"workflow_type": "flow", "events": [
        {"id": "fill", "document_data": {"title": "T"}}, {"id": "bad"}, {"id": "save"}]})");
    EXPECT_EQ(reply.status, 500u);
    EXPECT_EQ(reply.category, "abstract_workflow");
    EXPECT_EQ(reply.code, "9");
    std::this_thread::sleep_for(100ms);
    EXPECT_THAT(standin_->workflowStore(), HasSubstr(R"("views": {})"));
}

TEST_F(WorkflowServiceTest, FailuresCarryTheirErrors) {
    auto other = makeUser();
    auto operatorSession = openSession(other);  // no run-time
    const auto strangerId = boost::uuids::to_string(boost::uuids::random_generator()());
    const auto unownedId = boost::uuids::to_string(boost::uuids::random_generator()());
    standin_->configureWorkflowStore(R"({"views": [{"workflow": {"id": ")" + strangerId +
                                     R"(", "type": "flow", "state": "saved"}, "document": {"owner_id": ")" +
                                     boost::uuids::to_string(other->personId()) +
                                     R"("}}, {"workflow": {"id": ")" + unownedId +
                                     R"(", "type": "flow", "state": "saved"}}]})");
    struct Row {
        const char* method;
        std::string body;
        std::shared_ptr<AppSession> session;
        const char* category;
        const char* code;
        // What to fix, after the category's text; not compared when empty.
        std::string message{};
    };
    const std::string enabled = "send one that getEnabledWorkflowTypes lists";
    const Row rows[] = {
        {"createWorkflow", "{}", nullptr, "client_core", "11",
         "workflow type disabled: no workflow_type: " + enabled},
        {"createWorkflow", R"({"workflow_type": "hidden"})", nullptr, "client_core", "11",
         "workflow type disabled: workflow_type \"hidden\" is not among the person's enabled types: " +
             enabled},
        {"createWorkflow", R"({"workflow_type": "flow", "events": [{"id": "fill"}]})", nullptr, "workflow",
         "22", "invalid argument type: no document data: an event brings it as its \"document_data\" object"},
        {"createWorkflow",
         R"({"workflow_type": "flow", "events": [{"id": "fill", "document_data": {"title": "x", "nope": 1}}]})",
         nullptr, "workflow", "13",
         "invalid value: member \"nope\" is not in the document's schema: leave it out or name one of its "
         "members"},
        {"getAcceptableEvents", R"({"workflow_type": "nope", "workflow_state": "new"})", nullptr,
         "client_core", "4",
         "invalid argument: workflow_type \"nope\" is not a loaded workflow type: " + enabled},
        {"getAcceptableEvents", R"({"workflow_type": "flow", "workflow_state": "gone"})", nullptr,
         "client_core", "4",
         "invalid argument: workflow_state \"gone\" is not a state of \"flow\": its states are done, new, "
         "saved"},
        {"processEvent", R"({"event": {"id": "next"}})", nullptr, "client_core", "1",
         "invalid uuid string: no workflow_id: send the id that createWorkflow answered"},
        {"createWorkflow", R"({"workflow_type": "flow"})", operatorSession, "client_core", "11"},
        {"getAcceptableEvents", "{}", operatorSession, "client_core", "29"},
        {"processEvent", R"({"workflow_id": "0123456789abcdef0123456789abcde"})", nullptr, "client_core", "1",
         "invalid uuid string: workflow_id is not a UUID: send the id that createWorkflow answered"},
        {"processEvent",
         R"({"workflow_id": ")" + boost::uuids::to_string(boost::uuids::random_generator()()) + "\"}",
         nullptr, "client_core", "3"},
        {"processEvent", R"({"workflow_id": ")" + strangerId + "\"}", nullptr, "client_core", "13"},
        {"processEvent", R"({"workflow_id": ")" + unownedId + "\"}", nullptr, "client_core", "13"},
        {"validateDocumentData", R"({"workflow_type": "nope"})", nullptr, "client_core", "4",
         "invalid argument: workflow_type \"nope\" has no document schema: send a loaded workflow type"},
        {"sendWorkflow", "{}", nullptr, "client_core", "1"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.method) + " " + row.body);
        auto reply = call(row.method, row.body, row.session);
        EXPECT_EQ(reply.status, 500u);
        EXPECT_EQ(reply.category, row.category);
        EXPECT_EQ(reply.code, row.code) << reply.message;
        if (!row.message.empty()) {
            EXPECT_EQ(reply.message, row.message);
        }
    }
    EXPECT_EQ(call("sendWorkflow", "{}").message, "Method sendWorkflow() not implemented.");

    // A session that is gone.
    {
        std::unique_lock lock(context_->appSessionsMutex());
        context_->appSessions().erase(operatorSession->id());
    }
    EXPECT_EQ(call("getEnabledWorkflowTypes", "{}", operatorSession).code, "2");
}

TEST_F(WorkflowServiceTest, ValidationListsTheFaultyItems) {
    auto missing = call("validateDocumentData", R"({"workflow_type": "flow"})");
    EXPECT_EQ(missing.status, 200u);
    EXPECT_THAT(missing.body, HasSubstr(R"("category":"workflow")"));
    EXPECT_THAT(
        call("validateDocumentData", R"({"workflow_type": "flow", "document_data": {"title": "x"}})").body,
        HasSubstr(R"({"validation_errors":[]})"));
}

TEST_F(WorkflowServiceTest, EventsWaitingForThePlatformHoldNoWorker) {
    constexpr int kCalls = 40;
    std::vector<std::string> ids;
    std::string views;
    for (int i = 0; i < kCalls; ++i) {
        ids.push_back(boost::uuids::to_string(boost::uuids::random_generator()()));
        views += std::string(i ? "," : "") + R"({"workflow": {"id": ")" + ids.back() +
                 R"(", "type": "flow", "state": "saved"}, "document": {"owner_id": ")" +
                 boost::uuids::to_string(user_->personId()) + R"("}})";
    }
    // Long enough that every call still waits when the quick one is answered,
    // however slowly a busy machine sends them.
    standin_->configureWorkflowStore(R"({"delay_ms": 6000, "views": [)" + views + "]}");
    std::vector<std::future<Reply>> calls;
    for (const auto& id : ids)
        calls.push_back(std::async(std::launch::async, [this, id] {
            return call("processEvent", R"({"workflow_id": ")" + id + R"(", "event": {"id": "next"}})");
        }));
    // Four workers, forty calls waiting: a blocked worker would hold this one.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(call("getEnabledWorkflowTypes", "{}").status, 200u);
    // Had it waited for a worker that an event holds, that event would be over.
    for (auto& c : calls) EXPECT_EQ(c.wait_for(0s), std::future_status::timeout);
    for (auto& c : calls) {
        auto reply = c.get();
        EXPECT_EQ(reply.status, 200u) << reply.message;
        EXPECT_THAT(reply.body, HasSubstr("true"));
    }
}

}  // namespace
}  // namespace nuvex::orvo::client::core::workflow_service_test
