// "write_journal" against the platform stand-in as the journal: the records
// it accepted, the person rules, the low 32 bits of the numbers, a client
// that writes nothing, journal failures that never fail the action, and the
// write waiting suspended, without the blocking executor.
#include "workflow/journal_actions.h"

#include "service_test_support.h"

#include "journal_client/journal_client.h"
#include "testing/log_capture.h"
#include "testing/platform_standin.h"
#include "utils/thread_pool.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/json.hpp>
#include <gmock/gmock.h>

#include <future>
#include <thread>

namespace nuvex::orvo::workflow::test {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// The getters return references to optionals, so the values have to be members; returning a
// temporary would leave the client with a dangling reference.
class HttpSettings final : public http::client::ISettings {
public:
    const std::optional<std::int64_t>& connectTimeout() const override { return connectTimeout_; }
    const std::optional<std::int64_t>& timeout() const override { return timeout_; }
    bool keepAlive() const override { return true; }
    const http::client::IProxySettings* proxy() const override { return nullptr; }
    const std::optional<std::string>& userAgent() const override { return userAgent_; }
    bool verbose() const override { return false; }

private:
    std::optional<std::int64_t> connectTimeout_ = 5;
    std::optional<std::int64_t> timeout_ = 10;
    std::optional<std::string> userAgent_ = "orvo-journal-actions-test";
};

class JournalActionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { standin_ = new orvo::testing::PlatformStandin; }
    static void TearDownTestSuite() { delete standin_; }

    void SetUp() override {
        standin_->reset();
        bench_.define("t", "<document_data/>");
        flow_ = bench_.create("t");
        // The client shares this factory, so a test can point the same client at another address
        // later by changing the base URL here.
        factory_->setBaseUrl(standin_->baseUrl());
        client_ = std::make_shared<journal::JournalClient>(
            journal::proto::LOCALSERVICE, factory_, std::make_shared<HttpSettings>(),
            [](int code, const std::string& category, const std::string& message) {
                // Throws instead of noting the error, so a problem reported this way leaves the
                // callback as an exception. The tests still expect the action to complete.
                throw std::runtime_error(category + " " + std::to_string(code) + ": " + message);
            });
        bench_.runtime().environment().setJournalClient(client_);
    }

    // Gives the action's outcome as text: "<empty>" when it completes without a value, and "!"
    // with category and code when it fails, as in "!aw:7". "<empty>" does not say that a record
    // was written, so tests also look at the journal or the requests.
    std::string write(Arguments arguments) {
        return bench_.text(flow_, "write_journal", std::move(arguments));
    }

    // Each accepted record as "severity category code description" and its
    // optional parts: "pid=", "ip=", "person=" with the person's fields.
    static std::vector<std::string> journal() {
        auto reply = orvo::testing::httpRequest(standin_->port(), "GET", "/__control/journal");
        std::vector<std::string> records;
        const auto log = boost::json::parse(reply.body);
        for (const auto& item : log.at("records").as_array()) {
            const auto& o = item.as_object();
            // An absent field becomes "-", a string is taken as it is and anything else is written
            // as JSON. A code of 0 thus shows as "0" and can't be confused with a code that was
            // never sent.
            auto text = [&](const char* name) -> std::string {
                const auto* v = o.if_contains(name);
                if (v == nullptr) return "-";
                return v->is_string() ? std::string(v->as_string()) : boost::json::serialize(*v);
            };
            std::string record = text("severity") + " " + text("category") + " " + text("code") + " " +
                                 text("description") + " source=" + text("source");
            // Optional parts are added only when the record has them, so an expected line without
            // "pid=" or "ip=" also checks that the client left the field out.
            if (o.contains("person_id")) record += " pid=" + text("person_id");
            if (o.contains("ip")) record += " ip=" + text("ip");
            if (const auto* person = o.if_contains("person_info")) {
                const auto& p = person->as_object();
                record += " person=";
                for (const char* field :
                     {"last_name", "first_name", "middle_name", "person_group_id", "person_group_name"}) {
                    // The bar is added whether or not the field exists, which keeps positions
                    // fixed: a person without a middle name reads "Анна||g-17".
                    if (const auto* v = p.if_contains(field)) record += std::string(v->as_string());
                    record += "|";
                }
            }
            // The value changes from run to run, so only its presence is checked and it stays out
            // of the text.
            EXPECT_TRUE(o.contains("timestamp"));
            records.push_back(record);
        }
        return records;
    }

    static void setJournalFailing(bool failing) {
        auto reply = orvo::testing::httpRequest(standin_->port(), "POST", "/__control/journal",
                                                failing ? R"({"failing":true})" : R"({"failing":false})");
        ASSERT_EQ(reply.status, 200u) << reply.body;
    }

    static inline orvo::testing::PlatformStandin* standin_ = nullptr;
    ActionBench bench_;
    FlowPtr flow_;
    std::shared_ptr<http::client::CurlRequestFactory> factory_ =
        std::make_shared<http::client::CurlRequestFactory>();
    std::shared_ptr<journal::JournalClient> client_;
};

// Takes 64-bit numbers so that a test can pass values beyond 32 bits. The optional arguments
// follow the four basic ones in the order given.
Arguments record(std::int64_t severity, std::int64_t category, std::int64_t code, std::string description,
                 Arguments more = {}) {
    Arguments arguments = {{"severity", severity},
                           {"category", category},
                           {"code", code},
                           {"description", std::move(description)}};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

TEST_F(JournalActionTest, PersonRulesAndTheLowBitsOfTheNumbers) {
    const auto s = [](const char* text) { return std::any(std::string(text)); };
    // Everything a person needs except the middle name, which is optional: the record still
    // carries the person, with that place left empty.
    const Arguments fourParts = {{"person_last_name", s("Петрова")},
                                 {"person_first_name", s("Анна")},
                                 {"person_group_id", s("g-17")},
                                 {"person_group_name", s("Отдел лицензирования")}};
    Arguments withMiddle = fourParts;
    withMiddle.emplace_back("person_middle_name", s("Сергеевна"));
    Arguments noGroupName = fourParts;
    // Blanks person_group_name, which is last in fourParts. This has to happen before the two
    // additions below, or back() would be another argument. With the group name empty the record
    // carries no person at all, though person_id is still sent by itself.
    noGroupName.back().second = s("");
    noGroupName.emplace_back("person_id", s("p-1"));
    noGroupName.emplace_back("person_middle_name", s("Сергеевна"));

    EXPECT_EQ(write(record(0, 1, 5, "no person")), "<empty>");
    EXPECT_EQ(write(record(0, 1, 5, "no group name", noGroupName)), "<empty>");
    EXPECT_EQ(write(record(1, 1, 5, "no middle name", fourParts)), "<empty>");
    EXPECT_EQ(write(record(2, 1, 5, "everyone", withMiddle)), "<empty>");
    // An empty person_id counts as not given, so the record shows an address and no "pid=".
    EXPECT_EQ(
        write(record(0, 4, 6, "from an address", {{"event_source_ip", s("10.0.0.7")}, {"person_id", s("")}})),
        "<empty>");
    // Only the low 32 bits count: 4294967297 is 2^32 + 1 and gives severity 1, WARNING; 2^32 + 3
    // gives category 3, CRYPTO; 7 * 2^32 + 42 gives code 42.
    EXPECT_EQ(
        write(record(4294967297, (std::int64_t{1} << 32) + 3, (std::int64_t{7} << 32) + 42, "low bits")),
        "<empty>");
    // Numbers bound as text are read as numbers.
    EXPECT_EQ(
        write({{"severity", s("3")}, {"category", s("2")}, {"code", s("1")}, {"description", s("texts")}}),
        "<empty>");
    // Unbound, all three numbers are 0 and the description empty.
    EXPECT_EQ(write({}), "<empty>");

    // Severities 0 to 3 come out as INFO, WARNING, ERROR and CRITICAL, and categories 0 to 4 as
    // AUTHORIZATION, WORKFLOW, SYSTEM_EVENTS, CRYPTO and ADMINISTRATION. The two spaces in the
    // last line are correct: an empty description stands between them.
    EXPECT_THAT(journal(),
                ElementsAre("INFO WORKFLOW 5 no person source=LOCALSERVICE",
                            "INFO WORKFLOW 5 no group name source=LOCALSERVICE pid=p-1",
                            "WARNING WORKFLOW 5 no middle name source=LOCALSERVICE "
                            "person=Петрова|Анна||g-17|Отдел лицензирования|",
                            "ERROR WORKFLOW 5 everyone source=LOCALSERVICE "
                            "person=Петрова|Анна|Сергеевна|g-17|Отдел лицензирования|",
                            "INFO ADMINISTRATION 6 from an address source=LOCALSERVICE ip=10.0.0.7",
                            "WARNING CRYPTO 42 low bits source=LOCALSERVICE",
                            "CRITICAL SYSTEM_EVENTS 1 texts source=LOCALSERVICE",
                            "INFO AUTHORIZATION 0  source=LOCALSERVICE"));
}

TEST_F(JournalActionTest, ARecordTheClientDoesNotWriteStillCompletes) {
    // Below the client's minimum severity (the low 32 bits of -1 are -1).
    EXPECT_EQ(write(record(-1, 1, 5, "below")), "<empty>");
    // 0xFFFFFFFF is positive as a 64-bit number, but its low 32 bits read as a signed number are
    // -1, so it falls below the minimum just like the record before it.
    EXPECT_EQ(write(record(0xFFFFFFFFll, 1, 5, "below too")), "<empty>");
    client_->setEnabled(false);
    EXPECT_EQ(write(record(2, 1, 5, "switched off")), "<empty>");
    // All three writes reported "<empty>", so this is what shows that they were dropped before any
    // request was made. The write after switching the client on again proves that the path itself
    // works.
    EXPECT_THAT(standin_->requests(), IsEmpty());
    client_->setEnabled(true);
    EXPECT_EQ(write(record(0, 1, 5, "on again")), "<empty>");
    EXPECT_THAT(journal(), ElementsAre("INFO WORKFLOW 5 on again source=LOCALSERVICE"));
}

TEST_F(JournalActionTest, JournalProblemsNeverFailTheAction) {
    orvo::testing::LogCapture log;
    setJournalFailing(true);
    // A code that the catalogue of its category lacks is named by number.
    EXPECT_EQ(write(record(2, 3, 999999, "unknown code")), "<empty>");
    EXPECT_EQ(write(record(0, 3, 3, "known code")), "<empty>");
    setJournalFailing(false);
    const auto text = log.text();
    EXPECT_THAT(text, HasSubstr("Ошибка записи в журнал события '3/999999'"));
    EXPECT_THAT(text, HasSubstr("Ошибка записи в журнал события 'Подпись вложений PKCS7'"));
    EXPECT_THAT(text, HasSubstr("journal unavailable"));
    EXPECT_EQ(standin_->requests().size(), 2u);
    EXPECT_THAT(journal(), IsEmpty());

    // Unreachable, and no client at all.
    factory_->setBaseUrl("http://127.0.0.1:1");
    EXPECT_EQ(write(record(0, 1, 5, "unreachable")), "<empty>");
    // With no client the action completes and leaves a line in the log, where a workflow without a
    // runtime is an error.
    bench_.runtime().environment().setJournalClient(nullptr);
    EXPECT_EQ(write(record(0, 1, 5, "no client")), "<empty>");
    EXPECT_THAT(log.text(), HasSubstr("not written: the run-time has no journal client"));
}

TEST_F(JournalActionTest, AWorkflowOfNoRuntimeFailsBeforeTheJournal) {
    // Built directly from the chart instead of through the runtime, so the action has no
    // environment to look for a client in. It fails with "!aw:7" and nothing is sent.
    const auto loose = std::make_shared<Flow>(flow_->chart(), boost::uuids::uuid{});
    EXPECT_EQ(bench_.text(loose, "write_journal", record(0, 1, 5, "loose")), "!aw:7");
    EXPECT_THAT(standin_->requests(), IsEmpty());
}

TEST_F(JournalActionTest, DebugRecordNamesEveryArgument) {
    Context context;
    // Must be set before the call, since the action's record is looked for in this context
    // afterwards.
    context.debug = true;
    bench_.call(flow_, "write_journal", record(1, 2, 3, "d", {{"person_group_id", std::string("g")}}),
                &context);
    ASSERT_EQ(context.actionRecords.size(), 1u);
    const auto& debug = *context.actionRecords[0];
    EXPECT_EQ(debug.name, "write_journal");
    std::vector<std::string> arguments;
    for (const auto& argument : debug.arguments) arguments.push_back(argument->name + "=" + argument->value);
    // The order is the action's own and not that of the call: person_group_id was the only
    // optional argument bound, yet the unbound ones are listed around it with empty values.
    EXPECT_THAT(arguments, ElementsAre("severity=1", "category=2", "code=3", "description=d", "person_id=",
                                       "event_source_ip=", "person_last_name=", "person_first_name=",
                                       "person_middle_name=", "person_group_id=g", "person_group_name="));
    EXPECT_FALSE(debug.error);
}

// A definition that journals waits for the platform's answer suspended,
// with no thread of the blocking executor: its event completes while that
// executor is held, through a transport on an event loop of its own, and the
// record is then in the journal.
TEST_F(JournalActionTest, TheWriteWaitsWithoutTheBlockingExecutor) {
    boost::asio::io_context io;
    // Keeps run() from returning while no transfer is under way. Without it the loop thread could
    // end before the journal's first request.
    auto work = boost::asio::make_work_guard(io);
    std::thread loop([&] { io.run(); });
    // Bound to the loop above, so the transfer makes progress while the blocking executor is held.
    auto factory = std::make_shared<http::client::CurlRequestFactory>(io);
    factory->setBaseUrl(standin_->baseUrl());
    bench_.runtime().environment().setJournalClient(std::make_shared<journal::JournalClient>(
        journal::proto::LOCALSERVICE, factory, std::make_shared<HttpSettings>(), nullptr));
    // A single thread, so the one task posted below occupies the whole executor.
    auto pool = std::make_shared<ThreadPool>(1, std::string("blocking"));
    bench_.runtime().environment().setBlockingExecutor(pool);
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before loadWorkflow reads it. The journal action sits in on_enter of the final state, which
    // makes it part of the event's own processing.
    std::ofstream(bench_.dir() / "j.xml") << R"(<wf><document_data/><states initial="idle">
      <state id="idle"><on_enter><noop/></on_enter><transition event="run" target="done"/></state>
      <state id="done" final="true"><on_enter><write_journal severity="1" category="1" code="12"
        description="из определения" person_id="p-9"/></on_enter></state></states></wf>)";
    ASSERT_TRUE(bench_.runtime().loadWorkflow(bench_.dir() / "j.xml"));

    // "started" tells the test that the executor's thread is taken, and "held" lets it go. Waiting
    // for the first before creating the workflow rules out a free executor at the start of the
    // event.
    std::promise<void> held, started;
    boost::asio::post(pool->ioContext(), [&] {
        started.set_value();
        held.get_future().wait();
    });
    started.get_future().wait();
    auto workflow = bench_.runtime().createWorkflow("j");
    auto done = workflow->processEventAsync({{}, "run", {}});
    // Checked while the executor is still blocked, which is the point of the test. EXPECT and not
    // ASSERT, so that a failure still reaches held.set_value(); otherwise the posted task would
    // wait on promises of a test that has ended.
    EXPECT_EQ(done.wait_for(10s), std::future_status::ready);
    held.set_value();
    done.get();
    EXPECT_THAT(journal(), ElementsAre("WARNING WORKFLOW 12 из определения source=LOCALSERVICE pid=p-9"));
    // The order matters from here on: the runtime stops first, so that no workflow can still use
    // the client taken away next.
    bench_.runtime().stop();
    // The transport goes before its event loop.
    bench_.runtime().environment().setJournalClient(nullptr);
    // The client in the environment held the other reference, so this releases the factory while
    // its event loop still exists. Resetting the guard then lets run() return; joining before that
    // would block forever.
    factory.reset();
    work.reset();
    loop.join();
}

// A definition that names every service action loads and runs to its final
// state, leaving its journal record; the actions that need a record they
// are not given fail inside "try_catch".
TEST_F(JournalActionTest, ADefinitionOfEveryServiceActionRunsToItsEnd) {
    // Each of these gets a "try_catch" of its own, so one that fails does not keep the next from
    // running. The steps added afterwards are unguarded, and a failure in any of them would fail
    // the event.
    const std::string guarded[] = {
        R"(<license_print_form_field field="license_number"/>)",
        R"(<service_settings_url default="u"/>)",
        R"(<service_settings_sender_code default="c"/>)",
        R"(<service_settings_sender_name default="n"/>)",
        R"(<service_settings_additional path="a.b" default="d"/>)",
        R"(<check_workflow_chargeable/>)",
    };
    std::string steps;
    for (const auto& step : guarded)
        steps += "<try_catch><try>" + step + "</try><catch><noop/></catch></try_catch>";
    steps += R"(<license_print_form_enumerator/><licese_not_found/><license_not_found_print_form/>)"
             R"(<write_journal severity="0" category="1" code="7" description="every action"/>)"
             R"(<get_full_workflow_version workflow_type="all"/><make_filter_from_document_item/>)"
             R"(<make_empty_filter/><get_schedule_time_slot_field field="state"/>)"
             R"(<xsd_unit_is_signature_person_enabled/><xsd_unit_need_personal_sign_records/>)"
             R"(<xsd_unit_need_personal_sign_request_data/><xsd_unit_sign_one_record/>)"
             R"(<xsd_unit_smev3_version/><xsd_unit_is_directive_protocol/>)"
             R"(<xsd_unit_is_attachment_signature_person/>)";
    std::ofstream(bench_.dir() / "all.xml") << R"(<wf><document_data/><states initial="idle">
      <state id="idle"><on_enter><noop/></on_enter><transition event="run" target="done"/></state>
      <state id="done" final="true"><on_enter><sequence>)"
                                            << steps << R"(</sequence></on_enter></state></states></wf>)";
    ASSERT_TRUE(bench_.runtime().loadWorkflow(bench_.dir() / "all.xml"));
    auto workflow = bench_.runtime().createWorkflow("all");
    auto done = workflow->processEventAsync({{}, "run", {}});
    // ASSERT, because get() below would block without limit on an event that never finishes.
    ASSERT_EQ(done.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(done.get().status, abstract_workflow::EventProcessingStatus::Transitioned);
    EXPECT_EQ(workflow->currentState()->id, "done");
    EXPECT_TRUE(workflow->currentState()->final);
    // Exactly one record: none of the other actions in the definition writes to the journal.
    EXPECT_THAT(journal(), ElementsAre("INFO WORKFLOW 7 every action source=LOCALSERVICE"));
}

}  // namespace
}  // namespace nuvex::orvo::workflow::test
