// The core's workflow run-time against the platform stand-in: loads from its
// workflow store, persists there with history, posts EPGU entries, and turns
// log lines into events.
#include "core/workflow_runtime.h"

#include "struct_reading.h"

#include "abstract_workflow/asio_yield.h"
#include "netcall/curl_request_factory.h"
#include "testing/error_matchers.h"
#include "testing/platform_standin.h"
#include "testing/temp_dir.h"
#include "utils/errors/client_core.h"
#include "workflow/document/file_content_storage.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <google/protobuf/struct.pb.h>
#include <google/protobuf/util/json_util.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <thread>

namespace nuvex::orvo::client::core {
namespace {

using namespace std::chrono_literals;
using ::nuvex::orvo::testing::PlatformStandin;
using ::nuvex::orvo::testing::StandinReply;
using ::nuvex::orvo::testing::ThrowsError;
using workflow::HistoryItem;
using workflow::WorkflowData;
using workflow::WorkflowPtr;

// Only "filled" and "done" carry persist, so a new workflow reaches the store when "fill" enters
// "filled", not while it sits in "new". Both document fields have min_occurs 0 and the merge skips
// validation, so tests may leave either one out.
const char* const kDefinition = R"(<wf><document_data><title type="string" min_occurs="0"/>
  <scan type="file_binary" min_occurs="0"/></document_data>
<states initial="new">
  <state id="new"><on_enter/>
    <transition event="fill" target="filled"><action>
      <merge_document_data validate_data="false"><data><event_data/></data></merge_document_data></action></transition>
  </state>
  <state id="filled" persist="true"><on_enter/><transition event="next" target="done"/></state>
  <state id="done" persist="true"><on_enter/></state>
</states></wf>)";

using struct_reading::at;
using struct_reading::parse;
using struct_reading::text;

// Has no payload set; on persist such an item goes into the store's "history" list.
HistoryItem plain(std::string message) {
    HistoryItem item;
    item.message = std::move(message);
    return item;
}

// The payload sends this item down another path than a plain one: it is posted to the store's
// "epgu" list and does not appear in "history". The extra is raw JSON text, which the run-time
// must parse; epgu("status", 42, "{\"k\": 1}") ends as order_id "42" and an extra object with k
// equal to 1.
HistoryItem epgu(std::string message, std::int64_t order, std::optional<std::string> extra = {}) {
    HistoryItem item;
    item.message = std::move(message);
    item.payload = HistoryItem::EpguStatus{order, "SEND", "OK", std::move(extra), std::nullopt};
    return item;
}

// Copies the texts out while withData gives access to the history, so the result can be compared
// after the call has ended.
std::vector<std::string> messages(const WorkflowPtr& workflow) {
    std::vector<std::string> texts;
    workflow->withData([&](WorkflowData& data) {
        for (const auto& item : data.history) texts.push_back(item.message);
    });
    return texts;
}

// Stands in for the file storage behind the run-time. The mutex covers the calls made through the
// interface; tests reach into files and full directly, so they do that before a persist starts or
// after it has returned.
class MemoryStorage final : public workflow::IFileContentStorage {
public:
    std::optional<std::vector<char>> load(const boost::uuids::uuid& id) override {
        std::lock_guard lock(mutex_);
        auto it = files.find(id);
        return it == files.end() ? std::nullopt : std::optional(it->second);
    }
    void save(const boost::uuids::uuid& id, const std::vector<char>& content) override {
        std::lock_guard lock(mutex_);
        // Throws before the map is touched, so a refused save leaves no partial entry behind.
        if (full) throw std::runtime_error("storage is full");
        files[id] = content;
    }
    // Takes no lock of its own because load() does; std::mutex is not recursive, so locking here
    // as well would be undefined behaviour.
    bool isCached(const boost::uuids::uuid& id) override { return load(id).has_value(); }

    std::map<boost::uuids::uuid, std::vector<char>> files;
    bool full = false;

private:
    std::mutex mutex_;
};

class WorkflowRuntimeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { standin_ = std::make_unique<PlatformStandin>(); }
    static void TearDownTestSuite() { standin_.reset(); }

    // The guard counts as outstanding work on io_, so run() does not return on the pool threads
    // before the first request is made.
    WorkflowRuntimeTest() : work_(io_.get_executor()) {
        standin_->reset();
        for (int i = 0; i < 4; ++i) threads_.emplace_back([this] { io_.run(); });
        factory_ = std::make_shared<http::client::CurlRequestFactory>(io_);
        factory_->setBaseUrl(standin_->baseUrl());
        broadcast_->subscribe(events_);
        // The stream is a temporary, destroyed at the end of the statement, so the definition is
        // flushed and closed before loadWorkflow reads it. The XML carries no name of its own:
        // "flow", used by the tests as the workflow type, comes from the file name.
        std::ofstream(dir_ / "flow.xml") << kDefinition;
        runtime_ = std::make_unique<WorkflowRuntime>(broadcast_);
        runtime_->environment().setFileStorage(storage_);
        EXPECT_TRUE(runtime_->loadWorkflow(dir_ / "flow.xml"));
        runtime_->start();
        runtime_->setRequestFactory(factory_);
    }

    // The run-time goes first, while the pool still serves its requests. Then the guard is dropped
    // and the context stopped, which lets run() return even with handlers pending. The joins must
    // come last but cannot be left out, as destroying a joinable std::thread ends the process.
    ~WorkflowRuntimeTest() override {
        runtime_.reset();
        work_.reset();
        io_.stop();
        for (auto& t : threads_) t.join();
    }

    // Turns the callback interface into a blocking call. The callback refers to the local promise,
    // so this function must not return before the callback has run. A timeout therefore only
    // records a failure, and get() goes on waiting. EXPECT is used because ASSERT needs a function
    // returning void.
    abstract_workflow::EventProcessingResultInfo run(const WorkflowPtr& workflow, const std::string& name,
                                                     std::any value = {}) {
        std::promise<abstract_workflow::EventProcessingResultInfo> done;
        workflow->processEvent(
            {{}, name, std::move(value)},
            [&](abstract_workflow::EventProcessingResultInfo info) { done.set_value(info); });
        auto future = done.get_future();
        EXPECT_EQ(future.wait_for(10s), std::future_status::ready);
        return future.get();
    }

    // Returns a parsed snapshot by value, so later changes in the store do not show in it. Callers
    // that keep references into it, or loop over a part of it, must hold the result in a variable
    // first.
    google::protobuf::Struct store() { return parse(standin_->workflowStore()); }

    void putView(const std::string& viewJson) {
        standin_->configureWorkflowStore(R"({"views": [)" + viewJson + "]}");
    }

    static inline std::unique_ptr<PlatformStandin> standin_;
    // Declared before the guard and the threads, which both depend on it; members are built in
    // this order and destroyed in reverse.
    boost::asio::io_context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
    std::vector<std::thread> threads_;
    std::shared_ptr<http::client::CurlRequestFactory> factory_;
    std::shared_ptr<EventBroadcast> broadcast_ = std::make_shared<EventBroadcast>();
    std::shared_ptr<EventList> events_ = std::make_shared<EventList>();
    ::nuvex::orvo::testing::TempDir dir_;
    std::shared_ptr<MemoryStorage> storage_ = std::make_shared<MemoryStorage>();
    std::unique_ptr<WorkflowRuntime> runtime_;
};

TEST_F(WorkflowRuntimeTest, PersistsDataStateAndHistoryAndLoadsTheWorkflowBack) {
    auto workflow = runtime_->createInMemory("flow");
    const auto id = workflow->id();
    EXPECT_EQ(runtime_->inMemory(id), workflow);
    workflow->withData([](WorkflowData& data) {
        // Four items of three kinds, to show where each one goes: the two plain ones into the
        // stored history, the EPGU one into the posted entries, and the SOAP one into neither. All
        // four leave the memory copy.
        data.history = {plain("one"), epgu("status", 42, R"({"k": 1})"), plain("two")};
        HistoryItem soap = plain("soap");
        soap.payload = HistoryItem::SoapExchange{};
        data.history.push_back(soap);
    });
    // The store is read as soon as this returns, so the persist caused by entering "filled" has to
    // be finished before the event reports Transitioned.
    EXPECT_EQ(run(workflow, "fill", std::string(R"({"title":"T"})")).status,
              abstract_workflow::EventProcessingStatus::Transitioned);

    auto saved = store();
    const auto& view = at(at(saved, "views").struct_value(), text(id)).struct_value();
    EXPECT_EQ(at(at(view, "workflow").struct_value(), "state").string_value(), "filled");
    EXPECT_EQ(at(at(view, "workflow").struct_value(), "type").string_value(), "flow");
    // A workflow without a parent omits the key altogether instead of sending an empty value.
    EXPECT_FALSE(at(view, "workflow").struct_value().fields().count("parent_id"));
    EXPECT_EQ(at(at(at(view, "document").struct_value(), "data").struct_value(), "title").string_value(),
              "T");
    const auto& history = at(at(saved, "history").struct_value(), text(id)).list_value();
    ASSERT_EQ(history.values_size(), 2);
    EXPECT_EQ(history.values(0).string_value(), "one");
    EXPECT_EQ(history.values(1).string_value(), "two");
    const auto& posted = at(saved, "epgu").list_value();
    ASSERT_EQ(posted.values_size(), 1);
    const auto& entry = posted.values(0).struct_value();
    // The order number is an integer in the payload but travels as a string.
    EXPECT_EQ(at(entry, "order_id").string_value(), "42");
    EXPECT_EQ(at(entry, "workflow_id").string_value(), text(id));
    EXPECT_EQ(at(at(entry, "extra").struct_value(), "k").number_value(), 1);
    EXPECT_FALSE(entry.fields().count("epgu_workflow_id"));
    EXPECT_TRUE(messages(workflow).empty());
    // The first persist ends the run-time's hold on an in-memory workflow, although the test still
    // owns a share of it here.
    EXPECT_EQ(runtime_->inMemory(id), nullptr);

    // A new instance comes from the store, in the stored state with the data.
    runtime_->unloadWorkflow(id);
    // The test's own share goes too, so the old instance cannot be the one that getWorkflow
    // returns.
    workflow.reset();
    auto loaded = runtime_->getWorkflow(id, false);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->currentState()->id, "filled");
    loaded->withData([](WorkflowData& data) {
        EXPECT_NE(data.document->data.saveJson(nullptr).find(R"("title":"T")"), std::string::npos);
    });
    // Shows that the loaded instance is live and not just readable: it takes an event from its
    // restored state and persists again under the same id.
    EXPECT_EQ(run(loaded, "next").status, abstract_workflow::EventProcessingStatus::Transitioned);
    EXPECT_EQ(
        at(at(at(at(store(), "views").struct_value(), text(id)).struct_value(), "workflow").struct_value(),
           "state")
            .string_value(),
        "done");
}

// A persist saves the data and plain history first, then posts the EPGU entries in order, taking
// each off the history as it succeeds. What remains after a failure is what a later persist still
// has to send, so nothing is lost or posted twice.
TEST_F(WorkflowRuntimeTest, AFailedSaveKeepsTheHistoryThatWasNotSent) {
    struct Row {
        const char* name;
        std::function<void()> fault;
        std::optional<std::string> extraOfA;
        std::optional<int> error;  // client_core code the event fails with
        // Messages still in the workflow's memory after the persist.
        std::vector<std::string> left;
        std::vector<std::string> posted;
    };
    // Each row starts from the history m, A, B. A failed save keeps all three and posts nothing.
    // If the second post fails, m is saved and A posted, leaving B. If the first post fails, only
    // m is gone and B is not tried. An extra of "[1]" is valid JSON but no object, so A is dropped
    // without an error and B is still posted. Code 24 marks a failed save, 25 a failed post.
    const Row rows[] = {
        {"remote save fails",
         [] {
             standin_->setReply(::nuvex::orvo::testing::kWorkflowServicePath, "persistWorkflowData",
                                StandinReply::error(3, "service.workflow"));
         },
         {},
         24,
         {"m", "A", "B"},
         {}},
        {"second EPGU post fails",
         [] { standin_->configureWorkflowStore(R"({"epgu_fail_nth": 2})"); },
         {},
         25,
         {"B"},
         {"A"}},
        {"first EPGU post loses its connection",
         [] { standin_->configureWorkflowStore(R"({"epgu_reset_nth": 1})"); },
         {},
         25,
         {"A", "B"},
         {}},
        {"extra that is no JSON object is dropped", [] {}, "[1]", {}, {}, {"B"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Clears the previous row's fault along with its posted entries, which would otherwise be
        // counted again below.
        standin_->reset();
        row.fault();
        auto workflow = runtime_->createInMemory("flow");
        workflow->withData([&](WorkflowData& data) {
            data.history = {plain("m"), epgu("A", 1, row.extraOfA), epgu("B", 2)};
        });
        // Called as the engine does outside an event: a failing event would
        // lose its history to the failed transition anyway.
        if (row.error)
            EXPECT_THAT([&] { runtime_->persistWorkflowData(*workflow); },
                        ThrowsError(errorCategory(), *row.error));
        else
            EXPECT_NO_THROW(runtime_->persistWorkflowData(*workflow));
        EXPECT_EQ(messages(workflow), row.left);
        std::vector<std::string> posted;
        const auto saved = store();
        for (const auto& entry : at(saved, "epgu").list_value().values())
            posted.push_back(at(entry.struct_value(), "message").string_value());
        EXPECT_EQ(posted, row.posted);
    }
}

// A definition's "create_workflow" makes its workflow through the run-time,
// as the service does: unsaved, it must outlive idle release.
TEST_F(WorkflowRuntimeTest, ANewWorkflowIsHeldUntilItsFirstPersist) {
    boost::uuids::uuid id;
    {
        // The inner scope drops the test's only share, so afterwards nothing but the run-time can
        // keep this workflow alive.
        auto made = runtime_->createWorkflow("flow");
        id = made->id();
    }
    runtime_->createWorkflow("flow");  // releases the idle ones
    EXPECT_TRUE(runtime_->inMemory(id));
    EXPECT_TRUE(runtime_->workflows().count(id));
}

TEST_F(WorkflowRuntimeTest, TheDocumentsFilesAreStoredBeforeItsData) {
    std::ofstream(dir_ / "scan.bin", std::ios::binary) << "\x01\x02";
    // The storage is not emptied between rounds. The failing round comes first and must leave
    // nothing behind, or the count of one file in the second round would be wrong.
    for (bool full : {true, false}) {
        SCOPED_TRACE(full);
        standin_->reset();
        storage_->full = full;
        auto workflow = runtime_->createInMemory("flow");
        workflow->withData([&](WorkflowData& data) {
            // A user's value names a local file by path. Persisting reads that file into the
            // storage under a new id and the document then refers to it as "file:" plus that id,
            // which is what the store is searched for below.
            data.document->data.loadJson(R"({"scan":"localPath:)" + (dir_ / "scan.bin").string() + R"("})",
                                         workflow::JsonOrigin::User);
            data.history = {plain("kept")};
        });
        if (full) {
            // The storage throws a plain runtime_error; the caller must see it as the run-time's
            // own upload error.
            EXPECT_THAT([&] { runtime_->persistWorkflowData(*workflow); },
                        ThrowsError(errorCategory(), Error::UploadFileError));
            EXPECT_EQ(messages(workflow), std::vector<std::string>{"kept"});
            // No request at all shows that the files come before both the data save and the EPGU
            // posts, so the platform never receives a document pointing to a file that was not
            // stored.
            EXPECT_EQ(standin_->requests().size(), 0u);
        } else {
            runtime_->persistWorkflowData(*workflow);
            ASSERT_EQ(storage_->files.size(), 1u);
            EXPECT_EQ(storage_->files.begin()->second, (std::vector<char>{1, 2}));
            EXPECT_NE(standin_->workflowStore().find("file:" + text(storage_->files.begin()->first)),
                      std::string::npos);
        }
    }
}

TEST_F(WorkflowRuntimeTest, LoadsOnlyWhatThePlatformHasAndPassesOtherFailuresOn) {
    const auto id = boost::uuids::random_generator()();
    const auto other = boost::uuids::random_generator()();
    // The extra arguments are spliced in behind the existing keys, so they must begin with a
    // comma. The "unknown state" row thereby writes "state" twice, "filled" and then "gone", and
    // relies on the later one winning.
    auto view = [&](const boost::uuids::uuid& of, const std::string& workflow,
                    const std::string& document = "") {
        return R"({"workflow": {"id": ")" + text(of) + R"(", "type": "flow", "state": "filled")" + workflow +
               R"(}, "document": {"data": {"title": "T"})" + document + "}}";
    };
    // Null means there is nothing to load, Dead that a workflow is returned but its alive() is
    // false, and Throws that the stored view is malformed or its parents form a loop.
    enum class Expect { Null, Loaded, Dead, Throws };
    struct Row {
        const char* name;
        std::vector<std::string> views;
        Expect expect;
    };
    // An absent view and an unloaded type both give null, while bad field values throw. The loop
    // cases differ in length: "own parent" goes from id straight back to id, "parent cycle" from
    // id to other and back, so comparing a workflow with its direct parent would not catch the
    // second.
    const std::vector<Row> rows = {
        {"no view", {}, Expect::Null},
        {"type not loaded",
         {R"({"workflow": {"id": ")" + text(id) + R"(", "type": "other", "state": "filled"}})"},
         Expect::Null},
        {"loaded",
         {view(id, "", R"(, "owner_id": ")" + text(other) + R"(", "expires_at": "2031/2/3")")},
         Expect::Loaded},
        {"unknown state", {view(id, R"(, "state": "gone")")}, Expect::Dead},
        {"owner not a uuid", {view(id, "", R"(, "owner_id": "me")")}, Expect::Throws},
        {"expiry not a date", {view(id, "", R"(, "expires_at": "2031-13-45")")}, Expect::Throws},
        {"parent id not a uuid", {view(id, R"(, "parent_id": "x")")}, Expect::Throws},
        {"own parent", {view(id, R"(, "parent_id": ")" + text(id) + "\"")}, Expect::Throws},
        {"parent cycle",
         {view(id, R"(, "parent_id": ")" + text(other) + "\""),
          view(other, R"(, "parent_id": ")" + text(id) + "\"")},
         Expect::Throws},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        standin_->reset();
        // The rows reuse the same two ids, so instances left by an earlier row are dropped before
        // the next load.
        runtime_->unloadWorkflow(id);
        runtime_->unloadWorkflow(other);
        for (const auto& v : row.views) putView(v);
        switch (row.expect) {
            case Expect::Null:
                EXPECT_EQ(runtime_->loadWorkflow(id), nullptr);
                break;
            case Expect::Throws:
                EXPECT_THROW(runtime_->loadWorkflow(id), std::exception);
                break;
            case Expect::Dead:
            case Expect::Loaded: {
                auto loaded = runtime_->loadWorkflow(id);
                ASSERT_TRUE(loaded);
                EXPECT_EQ(loaded->alive(), row.expect == Expect::Loaded);
                if (row.expect == Expect::Loaded) {
                    loaded->withData([&](WorkflowData& data) {
                        EXPECT_EQ(data.ownerId, other);
                        // The view spells the date "2031/2/3", so slashes and single digits are
                        // accepted; "2031-13-45" fails because there is no month 13.
                        EXPECT_EQ(data.expiresAt, boost::gregorian::date(2031, 2, 3));
                        EXPECT_FALSE(data.creatorId);
                    });
                }
            }
        }
    }

    // A platform that fails is no missing workflow.
    standin_->setReply(::nuvex::orvo::testing::kDataServicePath, "getWorkflowViews",
                       StandinReply::error(5, "service.data"));
    EXPECT_THROW(runtime_->loadWorkflow(id), std::system_error);
}

TEST_F(WorkflowRuntimeTest, AParentIsLoadedWithItsChild) {
    const auto child = boost::uuids::random_generator()();
    const auto parent = boost::uuids::random_generator()();
    putView(R"({"workflow": {"id": ")" + text(child) +
            R"(", "type": "flow", "state": "filled", "parent_id": ")" + text(parent) + R"("}})");
    putView(R"({"workflow": {"id": ")" + text(parent) + R"(", "type": "flow", "state": "done"}})");
    auto loaded = runtime_->getWorkflow(child, false);
    ASSERT_TRUE(loaded);
    WorkflowPtr up;
    // Copies the share out, so the parent can be examined after access to the child's data has
    // ended.
    loaded->withData([&](WorkflowData& data) { up = data.parent; });
    ASSERT_TRUE(up);
    EXPECT_EQ(up->id(), parent);
    EXPECT_EQ(up->currentState()->id, "done");
}

TEST_F(WorkflowRuntimeTest, LoadsInCoroutinesLeaveTheRuntimeThreadsFree) {
    constexpr int kLoads = 40;
    std::vector<boost::uuids::uuid> ids;
    std::string views;
    for (int i = 0; i < kLoads; ++i) {
        ids.push_back(boost::uuids::random_generator()());
        views += std::string(i ? "," : "") + R"({"workflow": {"id": ")" + text(ids.back()) +
                 R"(", "type": "flow", "state": "filled"}})";
    }
    // The delay is long against the 200 ms pause below, so the loads are still waiting for their
    // replies when the marker is spawned.
    standin_->configureWorkflowStore(R"({"delay_ms": 4000, "views": [)" + views + "]}");
    // Coroutines finish on several threads, so the count is atomic. Exactly one increment yields
    // 40, which keeps set_value from being called twice; a second call would throw.
    std::atomic<int> loaded{0};
    std::promise<void> all;
    for (const auto& id : ids) {
        // The id is copied because the coroutine outlives the loop step. The counter and promise
        // are taken by reference, so the test waits for all the loads before it ends.
        runtime_->spawn([&, id](abstract_workflow::YieldContext yield) {
            // Passing the yield context suspends the coroutine during the load instead of holding
            // its thread. A load that returns null is not counted, so the final wait would time
            // out and fail the test.
            if (runtime_->getWorkflow(id, false, yield) && ++loaded == kLoads) all.set_value();
        });
    }
    // Twelve threads blocked in loads could not run this before four seconds.
    std::promise<int> marker;
    // Gives the loads time to start, so that the marker has to compete with them for a thread.
    std::this_thread::sleep_for(200ms);
    runtime_->spawn([&](abstract_workflow::YieldContext) { marker.set_value(loaded.load()); });
    auto seen = marker.get_future();
    // The verdict is the count: no load had ended when it ran.
    ASSERT_EQ(seen.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(seen.get(), 0);
    EXPECT_EQ(all.get_future().wait_for(20s), std::future_status::ready);
}

TEST_F(WorkflowRuntimeTest, LogLinesBecomeEvents) {
    const auto id = boost::uuids::random_generator()();
    auto& logger = *runtime_->environment().logger();
    logger.log(id, std::nullopt, workflow::ILogger::Warning, "plain", {});
    // The opposite of the line above: no message, only an error code.
    logger.log(id, std::nullopt, workflow::ILogger::Error, nullptr, make_error_code(Error::WorkflowNotFound));
    std::promise<Events> pulled;
    events_->pull([&](Events events, bool) { pulled.set_value(std::move(events)); });
    auto events = pulled.get_future().get();
    // Both lines must arrive in the first batch that pull delivers, in the order they were logged.
    ASSERT_EQ(events.size(), 2u);
    const auto& first = events[0]->workflow_logger();
    EXPECT_EQ(events[0]->type(), proto::Event::WORKFLOW_LOGGER);
    EXPECT_EQ(first.workflow_id(), text(id));
    EXPECT_EQ(first.severity(), proto::WorkflowLogger::WARNING);
    EXPECT_EQ(first.message(), "plain");
    EXPECT_FALSE(first.has_error());
    const auto& second = events[1]->workflow_logger();
    // A null message leaves the field unset, which a reader can tell apart from an empty text.
    EXPECT_FALSE(second.has_message());
    EXPECT_EQ(second.error().code(), 3u);
    EXPECT_EQ(second.error().category(), "client_core");
    EXPECT_EQ(second.error().message(), "workflow not found");
}

// A request's coroutine that holds the last share of its session's run-time
// (the session ended while the request ran) releases it on a run-time
// thread; the run-time must then go without joining that thread from itself.
// A person's events in progress are bounded: past the bound one more is
// refused with a reason, and a place given back is taken again.
TEST(WorkflowRuntimeEventsTest, EventsInProgressAreBounded) {
    WorkflowRuntime runtime(std::make_shared<EventBroadcast>());
    // Each entry is a place in progress: holding the pointer keeps the place, and dropping the
    // last share gives it back. The run-time is never started here, so the bound does not depend
    // on its threads.
    std::vector<std::shared_ptr<void>> places;
    for (std::size_t i = 0; i < WorkflowRuntime::kMaxEventsInProgress; ++i)
        places.push_back(runtime.admitEvent());
    EXPECT_THAT([&] { runtime.admitEvent(); }, ThrowsError(errorCategory(), Error::BadRequest));
    try {
        // Refused a second time to read the detail text, since the matcher above checks only the
        // code.
        runtime.admitEvent();
    } catch (const Exception& e) {
        const std::string* details = errorInfo<TagErrorDetails>(e);
        ASSERT_TRUE(details);
        EXPECT_THAT(*details, ::testing::HasSubstr("64 events in progress, the most at once"));
    }
    // From 64 places to 63, then back to 64, then refused again. That one release is enough also
    // shows that the two refused calls above did not use up places.
    places.pop_back();
    EXPECT_NO_THROW(places.push_back(runtime.admitEvent()));
    EXPECT_THROW(runtime.admitEvent(), Exception);
    places.clear();
    // Given back in all, even by holders that outlive their call.
    for (std::size_t i = 0; i < WorkflowRuntime::kMaxEventsInProgress; ++i)
        places.push_back(runtime.admitEvent());
}

TEST(WorkflowRuntimeShareTest, TheLastShareMayDropOnARuntimeThread) {
    auto broadcast = std::make_shared<EventBroadcast>();
    // Where the last share drops is a matter of thread timing, so the case is repeated.
    for (int round = 0; round < 20; ++round) {
        auto runtime = WorkflowRuntime::makeShared(broadcast);
        runtime->start();
        std::promise<void> started;
        auto running = started.get_future();
        std::promise<void> released;
        auto release = released.get_future().share();
        // The coroutine owns a share of the run-time that is running it. It blocks on release, so
        // it cannot finish, and drop that share, before the test has given up its own.
        runtime->spawn([held = runtime, &started, release](abstract_workflow::YieldContext) {
            started.set_value();
            release.wait();
        });
        // Without this wait the test could drop its share before the coroutine had begun to run.
        running.wait();
        runtime.reset();
        released.set_value();
        // The run-time holds a share of the broadcast until it is destroyed.
        for (int i = 0; i < 1000 && broadcast.use_count() > 1; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // A count of one is the test's own share, so the run-time is gone. The loop above allows
        // up to 1000 waits of 5 ms, about five seconds, for its destruction on the other thread.
        ASSERT_EQ(broadcast.use_count(), 1) << "round " << round;
    }
}

}  // namespace
}  // namespace nuvex::orvo::client::core
