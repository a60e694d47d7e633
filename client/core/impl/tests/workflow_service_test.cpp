// The local API's workflow service over a user session with its run-time,
// the platform played by the stand-in, definitions in a temporary
// workflows_config folder.
#include "core/workflow_service.h"

#include "core_fixture.h"
#include "machine_users.h"
#include "token_client.h"

#include "core/workflow_runtime.h"
#include "testing/loopback_http.h"
#include "testing/platform_standin.h"
#include "utils/base64.h"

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

// Only "saved" and "done" have persist="true", so a workflow reaches the platform's store on
// entering one of them, and one still in "new" does not. "fill" merges without validation, "bad"
// throws, and the doubled "next" lets a test see that equal events are not folded into one. title
// is required, while count may be left out.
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

// Body and error are kept apart because the service answers a failed call with error headers. The
// three strings are empty where the reply lacks the header.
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
        // The definitions must lie here before startPerson() below creates the run-time that loads
        // them.
        const auto folder = context_->workFolder().parent_path() / "workflows_config" / "workflows";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "flow.xml") << kDefinition;
        // The same definition under a type that the reply below does not enable: it shows that a
        // file on disk is not enough to create a workflow.
        std::ofstream(folder / "hidden.xml") << kDefinition;
        standin_->setReply(::nuvex::orvo::testing::kWorkflowServicePath, "getEnabledWorkflowTypes",
                           StandinReply::message(R"({"workflow_types": ["flow"]})"));
        http_server::Routes routes;
        registerService(std::make_shared<WorkflowService>(context_), context_, routes);
        // EventsWaitingForThePlatformHoldNoWorker relies on this count being far below its forty
        // calls; raise both together.
        startServer(std::move(routes), 4);
        user_ = startPerson();
        session_ = openSession(user_);
    }

    // A person signed in by this test's machine user or by `machineUser`,
    // with the run-time started.
    std::shared_ptr<UserSession> startPerson(
        std::optional<platform::localuser::MachineUser> machineUser = {}) {
        auto user = makeUser(std::move(machineUser));
        user->requestFactory().setBaseUrl(standin_->baseUrl());
        // The platform makes the person of the token the owner of what it stores.
        const std::string name = "p" + boost::uuids::to_string(user->personId()).substr(0, 8);
        ::nuvex::orvo::testing::StandinUser person;
        person.name = name;
        person.password = "secret";
        // The same id on both sides. With a different one, what this person stores would have
        // another owner, and the service answers such a workflow with an error.
        person.personId = boost::uuids::to_string(user->personId());
        standin_->addUser(person);
        // The login sends the account as Basic credentials, and the reply's body is the bare
        // token.
        auto token = ::nuvex::orvo::testing::httpRequest(
            standin_->port(), "POST", "/auth/new", "",
            {{"Authorization", "Basic " + ::nuvex::orvo::toBase64(name + ":secret")}});
        aux::setTokenHeaders(user->requestFactory(), crypto::SecureString(token.body, nullptr));
        user->createRuntime(*context_);
        return user;
    }

    // A call from a process of machine user `name` in `session`.
    Reply callAs(const std::string& name, const std::shared_ptr<AppSession>& session,
                 const std::string& method, const std::string& json) {
        // The bearer token names the session while the calling process belongs to `name`, so a
        // test can match the caller to the machine user who signed the person in.
        auto reply = testing::httpRequestAs(
            name, port_, "/nuvex/orvo/service/workflow/proto/Workflow?method=" + method + "&format=json",
            json, {{"Authorization", bearer(session->id())}});
        // A missing header becomes an empty string, so a successful reply compares without a
        // special case.
        auto header = [&](const char* header) {
            auto value = ::nuvex::orvo::testing::findHeader(reply.headers, header);
            return value ? *value : std::string();
        };
        return {reply.status, reply.body, header("X-ORVO-Error-Code"), header("X-ORVO-Error-Category"),
                header("X-ORVO-Error-Message")};
    }

    // Drops the fixture's hold on the person before the other members go. Left to the language,
    // members are destroyed in reverse order and session_ would go first.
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

    // `events` is the inside of a JSON array, without its brackets. A failed call is recorded with
    // EXPECT, since ASSERT cannot be used in a function that returns a value; the caller then gets
    // an empty string.
    std::string create(const std::string& events) {
        auto reply = call("createWorkflow", R"({"workflow_type": "flow", "events": [)" + events + "]}");
        EXPECT_EQ(reply.status, 200u) << reply.message;
        const auto at = reply.body.find("\"workflow_id\":\"");
        // The searched text, "workflow_id":" with its quotes, has 15 characters, and a UUID in
        // text form has 36.
        return at == std::string::npos ? std::string() : reply.body.substr(at + 15, 36);
    }

    static inline std::unique_ptr<PlatformStandin> standin_;
    std::shared_ptr<UserSession> user_;
    std::shared_ptr<AppSession> session_;
};

// Three events run within one create call: the first sets title, the second sets count from a
// json_value instead of document_data, and "save" enters the persistent state that puts both on
// the platform.
TEST_F(WorkflowServiceTest, EventsFillTheDocumentAndAStoredWorkflowMovesOn) {
    EXPECT_THAT(call("getEnabledWorkflowTypes", "{}").body, HasSubstr(R"("flow")"));
    const auto id = create(
        R"({"id": "fill", "document_data": {"title": "T"}}, {"id": "fill", "json_value": {"count": 2}},
           {"id": "save"})");
    // Must stop the test here: every text contains an empty id, so the check on the store would
    // pass, and the cast to a UUID below would throw.
    ASSERT_EQ(id.size(), 36u);
    const auto stored = standin_->workflowStore();
    EXPECT_THAT(stored, HasSubstr(R"("state": "saved")"));
    EXPECT_THAT(stored, HasSubstr(R"("title": "T")"));
    EXPECT_THAT(stored, HasSubstr(R"("count": 2)"));
    EXPECT_THAT(stored, HasSubstr(id));

    // The stored copy is what the event reaches, also after a restart.
    user_->runtime()->unloadWorkflow(boost::lexical_cast<boost::uuids::uuid>(id));
    // The id is sent in braces here and without them further down; both forms are accepted.
    auto moved = call("processEvent", R"({"workflow_id": "{)" + id + R"(}", "event": {"id": "next"}})");
    EXPECT_EQ(moved.status, 200u) << moved.message;
    EXPECT_THAT(moved.body, HasSubstr(R"("processed":true)"));
    EXPECT_THAT(standin_->workflowStore(), HasSubstr(R"("state": "done")"));
    // "done" has no transition for "none". An event that does not fit the state is no error: the
    // call succeeds and the body merely lacks a true "processed".
    auto ignored = call("processEvent", R"({"workflow_id": ")" + id + R"(", "event": {"id": "none"}})");
    EXPECT_EQ(ignored.status, 200u);
    EXPECT_THAT(ignored.body, Not(HasSubstr("true")));

    // Answered from the definition by type and state, without a workflow id. An event with two
    // transitions is listed twice.
    EXPECT_THAT(call("getAcceptableEvents", R"({"workflow_type": "flow", "workflow_state": "saved"})").body,
                HasSubstr(R"(["next","next"])"));
}

TEST_F(WorkflowServiceTest, ACreatedWorkflowLivesInMemoryUntilItIsStored) {
    const auto id = create(R"({"id": "fill", "document_data": {"title": "T"}})");
    // "fill" leads back to "new", which is not persistent, so nothing has been stored so far.
    EXPECT_TRUE(standin_->workflowStore().find(id) == std::string::npos);
    // Not on the platform yet: fed as it is, not looked for there.
    auto reply = call("processEvent", R"({"workflow_id": ")" + id + R"(", "event": {"id": "save"}})");
    EXPECT_EQ(reply.status, 200u) << reply.message;
    // The id appears in the store only now, which shows that the event reached the workflow
    // created by the earlier call.
    EXPECT_THAT(standin_->workflowStore(), HasSubstr(id));
}

// "bad" throws between "fill" and "save". If the events went on after it, "save" would enter
// "saved" and leave a stored view behind.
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
    // This person plays two parts: the user of a session without a run-time, and the owner of a
    // stored workflow that the fixture's person must not reach.
    auto other = makeUser();
    auto operatorSession = openSession(other);  // no run-time
    const auto strangerId = boost::uuids::to_string(boost::uuids::random_generator()());
    const auto unownedId = boost::uuids::to_string(boost::uuids::random_generator()());
    // Two stored workflows differ only in their document: one names another person as owner, the
    // other has no document and so no owner. Both have to be refused with the same code, 13.
    standin_->configureWorkflowStore(R"({"views": [{"workflow": {"id": ")" + strangerId +
                                     R"(", "type": "flow", "state": "saved"}, "document": {"owner_id": ")" +
                                     boost::uuids::to_string(other->personId()) +
                                     R"("}}, {"workflow": {"id": ")" + unownedId +
                                     R"(", "type": "flow", "state": "saved"}}]})");
    struct Row {
        const char* method;
        std::string body;
        // Null stands for the fixture's session, which call() puts in.
        std::shared_ptr<AppSession> session;
        const char* category;
        const char* code;
        // What to fix, after the category's text; not compared when empty.
        std::string message{};
    };
    // The advice that several messages end with, kept in one place so that the rows compare whole
    // texts.
    const std::string enabled = "send one that getEnabledWorkflowTypes lists";
    // The order of the service's checks shows in the rows: "hidden" exists as a file but fails as
    // not enabled, and an id of 31 hex digits, one short of a UUID, fails as text with code 1,
    // while a well-formed unknown id gives code 3.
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
        // Names method and body in a failure, as the rows share the same assertions.
        SCOPED_TRACE(std::string(row.method) + " " + row.body);
        auto reply = call(row.method, row.body, row.session);
        EXPECT_EQ(reply.status, 500u);
        EXPECT_EQ(reply.category, row.category);
        EXPECT_EQ(reply.code, row.code) << reply.message;
        if (!row.message.empty()) {
            EXPECT_EQ(reply.message, row.message);
        }
    }
    // The table compares this method's code and category; the text comes from the bridge and names
    // the method.
    EXPECT_EQ(call("sendWorkflow", "{}").message, "Method sendWorkflow() not implemented.");

    // A session that is gone.
    {
        // The map is shared with the server's workers, hence the lock. The block ends before the
        // next call, so that no worker finds the mutex held by the test.
        std::unique_lock lock(context_->appSessionsMutex());
        context_->appSessions().erase(operatorSession->id());
    }
    // The session object still lives through operatorSession, but its id is no longer in the map,
    // and the service goes by the id.
    EXPECT_EQ(call("getEnabledWorkflowTypes", "{}", operatorSession).code, "2");
}

// Faulty data is a result and not a failure: the call answers 200 and lists the errors in its
// body. With no data at all the required title is missing; with title alone the list is empty,
// because count has min_occurs="0".
TEST_F(WorkflowServiceTest, ValidationListsTheFaultyItems) {
    auto missing = call("validateDocumentData", R"({"workflow_type": "flow"})");
    EXPECT_EQ(missing.status, 200u);
    EXPECT_THAT(missing.body, HasSubstr(R"("category":"workflow")"));
    EXPECT_THAT(
        call("validateDocumentData", R"({"workflow_type": "flow", "document_data": {"title": "x"}})").body,
        HasSubstr(R"({"validation_errors":[]})"));
}

// A definition copies a file named by its document: read_file and
// create_file act with the rights of the machine user who signed the person
// in, never the service's, and what they make is that user's.
const char* const kCopyDefinition = R"(<wf><document_data>
  <src type="string" min_occurs="0"/><dst type="string" min_occurs="0"/></document_data>
<states initial="new">
  <state id="new"><on_enter/>
    <transition event="fill" target="new"><action>
      <merge_document_data validate_data="false"><data><event_data/></data></merge_document_data></action></transition>
    <transition event="copy" target="new"><action>
      <create_file><path><absolute_path path="$D{dst}"/></path>
        <content><read_file><path><absolute_path path="$D{src}"/></path></read_file></content></create_file>
    </action></transition>
  </state>
</states></wf>)";

// Used for validation alone, so its one state needs no transitions. The attachment is required and
// has a file type, which makes validation look at the file.
const char* const kAttachmentDefinition = R"(<wf><document_data>
  <attachment type="file_binary"/></document_data>
<states initial="new"><state id="new"><on_enter/></state></states></wf>)";

// Works with real accounts and file modes. The person whom the base constructor started has a
// run-time older than the definitions written in SetUp(), so the tests start people of their own.
class WorkflowFilesTest : public WorkflowServiceTest {
protected:
    void SetUp() override {
        // A skip in SetUp() also keeps the test body from running, so the bodies may rely on being
        // root.
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to make machine users and their files";
        const auto folder = context_->workFolder().parent_path() / "workflows_config" / "workflows";
        std::ofstream(folder / "copy.xml") << kCopyDefinition;
        std::ofstream(folder / "attach.xml") << kAttachmentDefinition;
        // Replaces the reply set by the base constructor; people started from here on have "copy"
        // and "attach" enabled and no longer "flow".
        standin_->setReply(::nuvex::orvo::testing::kWorkflowServicePath, "getEnabledWorkflowTypes",
                           StandinReply::message(R"({"workflow_types": ["copy", "attach"]})"));
    }

    // The assertions leave only this function: after a failure the calling test goes on, though it
    // is marked as failed.
    void own(const std::filesystem::path& path, uid_t uid, gid_t gid, mode_t mode) {
        ASSERT_EQ(::chown(path.c_str(), uid, gid), 0) << path;
        ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
    }

    // Two homes: the first account's 0700 with "secret.txt" 0600 in it, the
    // second's 0755 with its "own.txt"; answers the folder of both.
    std::filesystem::path makeHomes(const testing::MachineAccounts& accounts) {
        namespace fs = std::filesystem;
        const fs::path d = root.path() / "homes";
        fs::create_directories(d / "a");
        fs::create_directories(d / "b");
        // Both accounts must be able to pass through the upper folders. Otherwise a refusal could
        // come from there and would say nothing about the modes of the homes.
        own(root.path(), 0, 0, 0755);
        own(d, 0, 0, 0755);
        own(d / "a", accounts.uid(0), accounts.gid(0), 0700);
        own(d / "b", accounts.uid(1), accounts.gid(1), 0755);
        // Written as root and handed over afterwards, so for a moment the file has root as its
        // owner; no call is made before makeHomes() returns.
        std::ofstream(d / "a/secret.txt") << "alice's secret";
        own(d / "a/secret.txt", accounts.uid(0), accounts.gid(0), 0600);
        std::ofstream(d / "b/own.txt") << "bob's own";
        own(d / "b/own.txt", accounts.uid(1), accounts.gid(1), 0644);
        return d;
    }
};

TEST_F(WorkflowFilesTest, AWorkflowReachesFilesWithTheRightsOfItsPersonsMachineUserOnly) {
    // Index 0 owns home "a" and index 1 owns home "b". The person below is signed in by index 1.
    testing::MachineAccounts accounts({"wfa", "wfb"});
    namespace fs = std::filesystem;
    const fs::path d = makeHomes(accounts);
    // The service's key, readable by its mode: the service's all the same.
    const fs::path key = context_->workFolder() / "machine.key";
    fs::create_directories(key.parent_path());
    std::ofstream(key) << "0123456789abcdef0123456789abcdef";
    // Climbs from the key to just below the temporary root, opening each folder to 0755 and the
    // key to 0644. File modes alone would then let the person read the key, so the refusal must
    // have another ground. The loop ends only because the work folder lies below root.path().
    for (fs::path p = key; p != root.path(); p = p.parent_path())
        ::chmod(p.c_str(), fs::is_directory(p) ? 0755 : 0644);

    auto bob = startPerson(platform::localuser::lookUpMachineUser(accounts.uid(1)));
    auto session = openSession(bob);
    // One create call does everything: "fill" puts both paths into the document, then "copy" reads
    // them back through $D{src} and $D{dst}.
    const auto copy = [&](const fs::path& src, const fs::path& dst) {
        return callAs(accounts.name(1), session, "createWorkflow",
                      R"({"workflow_type": "copy", "events": [{"id": "fill", "document_data": {"src": ")" +
                          src.string() + R"(", "dst": ")" + dst.string() + R"("}}, {"id": "copy"}]})");
    };
    // The first case proves that copying works at all, without which the refusals would mean
    // little. The others fail on the source twice and on the target twice, each time once for
    // another user's home and once for the service's own folder.
    struct Case {
        fs::path src, dst;
        bool copies;
    } cases[] = {
        {d / "b/own.txt", d / "b/copy.txt", true},
        {d / "a/secret.txt", d / "b/stolen.txt", false},
        {key, d / "b/key.txt", false},
        {d / "b/own.txt", d / "a/planted.txt", false},
        {d / "b/own.txt", context_->workFolder() / "planted.txt", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.src.string() + " -> " + c.dst.string());
        const Reply reply = copy(c.src, c.dst);
        EXPECT_EQ(reply.status == 200u, c.copies) << reply.status << " " << reply.message;
        // Checked apart from the status, since a refused copy must not leave even an empty target
        // behind. The test runs as root and so sees into both homes.
        EXPECT_EQ(fs::exists(c.dst), c.copies);
        // The answer may name the path the definition asked for, never what
        // the file holds.
        EXPECT_THAT(reply.body + reply.message, Not(HasSubstr("alice's secret")));
        // Half of the key's 32 characters is searched for, so that a partly quoted key is noticed
        // as well.
        EXPECT_THAT(reply.body + reply.message, Not(HasSubstr("0123456789abcdef")));
    }
    // Made by the service as root, owned by the person's machine user.
    struct stat st {};
    // Without the file `st` would stay zeroed and the owner checks below would compare against
    // root.
    ASSERT_EQ(::stat((d / "b/copy.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, accounts.uid(1));
    EXPECT_EQ(st.st_gid, accounts.gid(1));
    std::ifstream in(d / "b/copy.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "bob's own");
}

// A local file that the caller may not reach answers as a missing one.
TEST_F(WorkflowFilesTest, ValidationTellsAnotherUsersFileFromAMissingOneNot) {
    testing::MachineAccounts accounts({"vda", "vdb"});
    namespace fs = std::filesystem;
    const fs::path d = makeHomes(accounts);

    auto bob = startPerson(platform::localuser::lookUpMachineUser(accounts.uid(1)));
    auto session = openSession(bob);
    // Returns the whole body, so that answers can be compared as text. The call itself has to
    // succeed in each case, whatever it says about the file.
    const auto validate = [&](const fs::path& path) {
        const Reply reply =
            callAs(accounts.name(1), session, "validateDocumentData",
                   R"({"workflow_type": "attach", "document_data": {"attachment": "localPath:)" +
                       path.string() + R"("}})");
        EXPECT_EQ(reply.status, 200u) << reply.message;
        return reply.body;
    };
    EXPECT_THAT(validate(d / "b/own.txt"), HasSubstr(R"({"validation_errors":[]})"));
    const std::string missing = validate(d / "a/missing.txt");
    // Makes sure that the reference answer does report an error; otherwise the comparisons below
    // could hold between two empty lists.
    EXPECT_THAT(missing, HasSubstr(R"("path")"));
    // Equal text for different paths also means that the answer does not quote the path it was
    // asked about.
    EXPECT_EQ(validate(d / "a/secret.txt"), missing);
    EXPECT_EQ(validate("/root/.bashrc"), missing);
}

// What one desktop user drops into the shared definitions is not loaded in
// anybody's session; the administrators' files are.
TEST_F(WorkflowFilesTest, OnlyDefinitionsThatNoneButTheAdministratorsCanChangeAreLoaded) {
    // Both accounts are ordinary users, but "dfa" is also put into the group "otdefs", which the
    // service is told below to take as the administrators.
    testing::MachineAccounts accounts({"dfa", "dfu"}, "otdefs", {"dfa"});
    namespace fs = std::filesystem;
    const char* previous = std::getenv("TASKHUB_ADMIN_GROUP");
    // Copied at once, because the pointer from getenv() may become invalid when setenv() changes
    // the variable.
    const std::string kept = previous ? previous : "";
    setenv("TASKHUB_ADMIN_GROUP", accounts.adminGroup().c_str(), 1);
    const fs::path config = context_->workFolder().parent_path() / "workflows_config";
    const fs::path service = config / "service_workflows";
    fs::create_directories(service);
    // The folders on the way count as much as the files, so they all go to root with 0755 first.
    // Then the cases differ by the file's own owner, group and mode alone.
    for (fs::path p = service; p != root.path(); p = p.parent_path()) own(p, 0, 0, 0755);
    own(root.path(), 0, 0, 0755);
    const gid_t admins = *platform::localuser::groupNamed(accounts.adminGroup());
    // Group write access is judged by the group: 0664 loads for the administrators' group and not
    // for the group of "dfu". 0666 does not load even though root owns the file.
    struct Case {
        const char* type;
        uid_t uid;
        gid_t gid;
        mode_t mode;
        bool loads;
    } cases[] = {
        {"by_root", 0, 0, 0644, true},
        {"by_admin", accounts.uid(0), accounts.gid(0), 0644, true},
        {"admins_write", 0, admins, 0664, true},
        {"by_user", accounts.uid(1), accounts.gid(1), 0644, false},
        {"users_write", 0, accounts.gid(1), 0664, false},
        {"everyone_writes", 0, 0, 0666, false},
    };
    for (const auto& c : cases) {
        const fs::path file = service / (std::string(c.type) + ".xml");
        std::ofstream(file) << kDefinition;
        own(file, c.uid, c.gid, c.mode);
    }
    // Started after the files have their final owners and modes, as the run-time takes its
    // definitions when it is created.
    auto person = startPerson();
    for (const auto& c : cases)
        EXPECT_EQ(person->runtime()->serviceTypes().count(c.type) == 1, c.loads) << c.type;

    // A folder on the way that a desktop user may write: nothing below it.
    own(service, 0, accounts.gid(1), 0775);
    // A new person is needed to load the folder again. Even "by_root", which loaded a moment ago,
    // has to be gone.
    auto later = startPerson();
    EXPECT_TRUE(later->runtime()->serviceTypes().empty());
    // The environment belongs to the whole process, so later tests would see the change. A
    // variable that was not set is removed, not left empty.
    if (previous)
        setenv("TASKHUB_ADMIN_GROUP", kept.c_str(), 1);
    else
        unsetenv("TASKHUB_ADMIN_GROUP");
}

TEST_F(WorkflowServiceTest, EventsWaitingForThePlatformHoldNoWorker) {
    constexpr int kCalls = 40;
    std::vector<std::string> ids;
    std::string views;
    // Each call gets a stored workflow of its own in "saved", owned by the fixture's person, so
    // that "next" is accepted and no call waits for another one's workflow.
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
    // std::launch::async gives each call its own thread. A deferred call would not start before
    // get(), and its wait_for() would answer deferred instead of timeout.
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
