// The workflow engine's costs: events through a two-state ping-pong chart on
// one instance and on 100 instances over the run-time's 12 threads, posted
// from another thread and from one of the run-time's own, with the engine's
// log going to a sink that drops it and with logging off; functor dispatch
// with three literal arguments against a direct call; chart parsing for 10,
// 100 and 1000 states. Where Qt SCXML is available, the same flat chart runs
// through a QScxmlStateMachine (null data model, submitEvent) in the same
// program, interleaved with the engine's rounds, and "ratio" is the engine's
// time per event over the peer's.
#include "side_by_side.h"

#include "abstract_workflow/functor.h"
#include "abstract_workflow/runtime.h"
#include "xml_document/document.h"
#include "xml_document/global_initializer.h"

#include <benchmark/benchmark.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/log/core.hpp>
#include <boost/log/sinks/basic_sink_backend.hpp>
#include <boost/log/sinks/sync_frontend.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#ifdef ORVO_BENCH_QT_SCXML
#include <QBuffer>
#include <QCoreApplication>
#include <QScxmlStateMachine>
#endif

namespace {

namespace aw = nuvex::orvo::abstract_workflow;

struct Traits;
struct Traits {
    struct WorkflowData {};
    struct EventContext {};
    struct Environment {};
};

using Flow = aw::Workflow<Traits>;
using FlowPtr = std::shared_ptr<Flow>;

class BenchRuntime : public aw::Runtime<Traits> {
public:
    ~BenchRuntime() override {
        if (running()) stop();
    }
    void saveEpguStatusHistory(Flow&) override {}
    void persistAsync(Flow&, aw::YieldContext) override {}
    void persistWorkflowData(Flow&) override {}
    FlowPtr loadWorkflowAsync(const boost::uuids::uuid&, aw::YieldContext) override { return nullptr; }
    FlowPtr loadWorkflow(const boost::uuids::uuid&) override { return nullptr; }
    void reloadWorkflowData(const FlowPtr&) override {}
    void reloadAsync(const FlowPtr&, aw::YieldContext) override {}
};

class NullBackend : public boost::log::sinks::basic_sink_backend<boost::log::sinks::synchronized_feeding> {
public:
    void consume(const boost::log::record_view&) {}
};

struct Logging {
    explicit Logging(bool on) {
        static const bool installed = [] {
            boost::log::core::get()->add_sink(
                boost::make_shared<boost::log::sinks::synchronous_sink<NullBackend>>());
            return true;
        }();
        (void)installed;
        boost::log::core::get()->set_logging_enabled(on);
    }
    ~Logging() { boost::log::core::get()->set_logging_enabled(true); }
};

const char* const kPingPong = R"(<wf><states initial="a">
  <state id="a"><on_enter/><transition event="ping" target="b"/></state>
  <state id="b"><on_enter/><transition event="pong" target="a"/></state></states></wf>)";

std::shared_ptr<aw::Chart<Traits>> parseChart(BenchRuntime& runtime, const std::string& xml) {
    auto document = std::make_shared<nuvex::orvo::xml::Document>(xml.data(), xml.size());
    return runtime.parser().parse(document->root()->childrenByTagName("states").at(0));
}

nuvex::orvo::xml::DocumentFactory::GlobalInitializer& xmlLibraries() {
    static nuvex::orvo::xml::DocumentFactory::GlobalInitializer libraries;
    return libraries;
}

// Waits for a number of completions: one atomic count, so that a round
// costs the waiting thread one wake-up and the completing one no lock.
class Latch {
public:
    void reset(int count) { left_.store(count); }
    void done() {
        if (left_.fetch_sub(1) == 1) left_.notify_one();
    }
    void wait() {
        for (int left = left_.load(); left != 0; left = left_.load()) left_.wait(left);
    }

private:
    std::atomic<int> left_{0};
};

#ifdef ORVO_BENCH_QT_SCXML
const char* const kScxml =
    R"(<scxml xmlns="http://www.w3.org/2005/07/scxml" version="1.0" initial="a" datamodel="null">
  <state id="a"><transition event="ping" target="b"/></state>
  <state id="b"><transition event="pong" target="a"/></state></scxml>)";

// The peer: the same flat chart in a QScxmlStateMachine (null data model),
// each event submitted and processed to its new state on this thread.
class ScxmlPeer {
public:
    ScxmlPeer() {
        static int argc = 1;
        static char name[] = "bench_workflow";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
        QByteArray data(kScxml);
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        machine_.reset(QScxmlStateMachine::fromData(&buffer));
        if (!machine_->parseErrors().isEmpty()) return;
        machine_->start();
        while (!machine_->isActive("a")) QCoreApplication::processEvents();
        ready_ = true;
    }
    bool ready() const { return ready_; }

    // Seconds that `count` events took, one after the other.
    double run(int count) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < count; ++i) {
            machine_->submitEvent(ping_ ? "ping" : "pong");
            const QString target = ping_ ? "b" : "a";
            while (!machine_->isActive(target)) QCoreApplication::processEvents();
            ping_ = !ping_;
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

private:
    std::unique_ptr<QScxmlStateMachine> machine_;
    bool ready_ = false;
    bool ping_ = true;
};
#else
// Without Qt SCXML there is no peer; "ratio" is then not reported.
class ScxmlPeer {
public:
    bool ready() const { return false; }
    double run(int) { return 0; }
};
#endif

// The ping-pong chart on `instances` running instances of a started run-time.
struct PingPongRig {
    explicit PingPongRig(int instances) {
        xmlLibraries();
        auto chart = parseChart(runtime, kPingPong);
        chart->type = "pingpong";
        runtime.charts()["pingpong"] = chart;
        runtime.start();
        for (int i = 0; i < instances; ++i) flows.push_back(runtime.createWorkflow("pingpong"));
    }

    BenchRuntime runtime;
    std::vector<FlowPtr> flows;
    Latch latch;
    std::atomic<std::int64_t> transitioned{0};
    aw::Workflow<Traits>::Callback callback = [this](aw::EventProcessingResultInfo info) {
        if (info.status == aw::EventProcessingStatus::Transitioned) ++transitioned;
        latch.done();
    };
};

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Every event must have moved its chart, as every event of the peer does.
bool checkTransitioned(benchmark::State& state, const PingPongRig& rig, std::int64_t events) {
    if (rig.transitioned.load() == events) return true;
    state.SkipWithError("an event did not move its chart");
    return false;
}

// The floor of a hand-over each way: an empty handler posted to the
// run-time's threads that counts the same latch down. Seconds it took.
double postRoundTrip(PingPongRig& rig) {
    const auto start = std::chrono::steady_clock::now();
    rig.latch.reset(1);
    boost::asio::post(rig.runtime.ioContext(), [&rig] { rig.latch.done(); });
    rig.latch.wait();
    return secondsSince(start);
}

// Events posted from this thread (not one of the run-time's) to `instances`
// instances at once, each round awaited. With one instance, every round is
// followed by one event of the peer and one empty handler posted to the
// run-time's threads, so that all three run under the same load; "ratio" is
// the engine's median round over the peer's, "post_ratio" over the empty
// handler's ("post_us" its median round), the two thread wake-ups that any
// hand-over costs.
void runPingPong(benchmark::State& state, int instances) {
    Logging logging(state.range(0) != 0);
    PingPongRig rig(instances);
    ScxmlPeer peer;
    const bool withPeer = instances == 1 && peer.ready();
    std::vector<double> ours, theirs, bare;
    bool ping = true;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        rig.latch.reset(instances);
        aw::EventInput<Traits> event{{}, ping ? "ping" : "pong", {}};
        for (auto& flow : rig.flows) flow->processEvent(event, rig.callback);
        rig.latch.wait();
        const double seconds = secondsSince(start);
        state.SetIterationTime(seconds);
        ours.push_back(seconds);
        if (withPeer) theirs.push_back(peer.run(1));
        if (instances == 1) bare.push_back(postRoundTrip(rig));
        ping = !ping;
    }
    if (!checkTransitioned(state, rig, state.iterations() * instances)) return;
    state.SetItemsProcessed(state.iterations() * instances);
    state.counters["events/s"] =
        benchmark::Counter(double(state.iterations()) * instances, benchmark::Counter::kIsRate);
    using nuvex::orvo::bench::median;
    if (withPeer) state.counters["ratio"] = median(ours) / median(theirs);
    if (instances == 1) {
        state.counters["post_us"] = median(bare) * 1e6;
        state.counters["post_ratio"] = median(ours) / median(bare);
    }
}

void BM_PingPongOneInstance(benchmark::State& state) {
    runPingPong(state, 1);
}
void BM_PingPong100Instances(benchmark::State& state) {
    runPingPong(state, 100);
}
BENCHMARK(BM_PingPongOneInstance)->ArgName("logging")->Arg(0)->Arg(1)->UseManualTime();
BENCHMARK(BM_PingPong100Instances)->ArgName("logging")->Arg(0)->Arg(1)->UseManualTime();

// Events posted on one of the run-time's own threads, as the peer's are on
// its own: a handler there posts 100 events to one instance, and the round
// ends when the last has been processed. One hand-over each way per round
// instead of per event; each round is followed by 100 events of the peer.
// "us/event" is the engine's time per event, "ratio" its time over the peer's.
void BM_PingPongOwnThread(benchmark::State& state) {
    constexpr int kBatch = 100;
    Logging logging(state.range(0) != 0);
    PingPongRig rig(1);
    ScxmlPeer peer;
    const auto& flow = rig.flows.front();
    double ours = 0;
    double theirs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        rig.latch.reset(kBatch);
        boost::asio::post(rig.runtime.ioContext(), [&] {
            for (int i = 0; i < kBatch; ++i)
                flow->processEvent({{}, i % 2 == 0 ? "ping" : "pong", {}}, rig.callback);
        });
        rig.latch.wait();
        const double seconds = secondsSince(start);
        state.SetIterationTime(seconds);
        ours += seconds;
        if (peer.ready()) theirs += peer.run(kBatch);
    }
    if (!checkTransitioned(state, rig, state.iterations() * kBatch)) return;
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.counters["us/event"] =
        benchmark::Counter(double(state.iterations()) * kBatch * 1e-6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    if (peer.ready()) state.counters["ratio"] = ours / theirs;
}
BENCHMARK(BM_PingPongOwnThread)->ArgName("logging")->Arg(0)->Arg(1)->UseManualTime();

// One event that walks a chain of 1000 event-less transitions: the engine's
// own cost per transition, without the hand-over between threads.
void BM_EventlessChain(benchmark::State& state) {
    xmlLibraries();
    Logging logging(false);
    BenchRuntime runtime;
    constexpr int kLength = 1000;
    std::string xml = R"(<wf><states initial="s0">)";
    for (int i = 0; i < kLength; ++i) {
        xml += "<state id=\"s" + std::to_string(i) + "\"><on_enter/>";
        xml += i + 1 < kLength ? "<transition target=\"s" + std::to_string(i + 1) + "\"/>"
                               : std::string("<transition event=\"again\" target=\"s0\"/>");
        xml += "</state>";
    }
    xml += "</states></wf>";
    auto chart = parseChart(runtime, xml);
    chart->type = "chain";
    runtime.charts()["chain"] = chart;
    runtime.start();
    auto flow = runtime.createWorkflow("chain");
    flow->processEventAsync({{}, "start", {}}).get();
    for (auto _ : state) flow->processEventAsync({{}, "again", {}}).get();
    state.counters["transitions/s"] =
        benchmark::Counter(double(state.iterations()) * kLength, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EventlessChain)->UseRealTime()->Unit(benchmark::kMicrosecond);

class Add3 : public aw::Functor<Traits, Add3, boost::fusion::vector<std::int64_t, std::int64_t, std::string>,
                                std::int64_t> {
public:
    static constexpr const char* kName = "add3";
    Add3() : Functor({"a", "b", "c"}) {}
    std::int64_t operator()(aw::ExecutionContext<Traits>&, std::int64_t a, std::int64_t b,
                            const std::string& c) const {
        return a + b + static_cast<std::int64_t>(c.size());
    }
};

void BM_FunctorDispatch(benchmark::State& state) {
    Add3 add;
    add.setArgument("a", aw::bindLiteral<Traits>(std::any(std::int64_t{1})));
    add.setArgument("b", aw::bindLiteral<Traits>(std::any(std::int64_t{2})));
    add.setArgument("c", aw::bindLiteral<Traits>(std::any(std::string("three"))));
    aw::ExecutionContext<Traits> context;
    for (auto _ : state) benchmark::DoNotOptimize(add.execute(context));
}
BENCHMARK(BM_FunctorDispatch);

void BM_DirectCall(benchmark::State& state) {
    Add3 add;
    aw::ExecutionContext<Traits> context;
    std::int64_t a = 1, b = 2;
    std::string c = "three";
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(add(context, a, b, c));
    }
}
BENCHMARK(BM_DirectCall);

class Noop : public aw::Functor<Traits, Noop, boost::fusion::vector<std::string>, void> {
public:
    static constexpr const char* kName = "noop";
    Noop() : Functor({"text"}) {}
    void operator()(aw::ExecutionContext<Traits>&, const std::string&) const {}
};

void BM_ParseChart(benchmark::State& state) {
    xmlLibraries();
    BenchRuntime runtime;
    runtime.registerFunctor<Noop>("noop");
    const auto count = state.range(0);
    std::string xml = R"(<wf><states initial="s0">)";
    for (int i = 0; i < count; ++i) {
        xml += "<state id=\"s" + std::to_string(i) + "\"><on_enter><noop text=\"${x}\"/></on_enter>";
        xml += "<transition event=\"next\" target=\"s" + std::to_string((i + 1) % count) + "\"/></state>";
    }
    xml += "</states></wf>";
    auto document = std::make_shared<nuvex::orvo::xml::Document>(xml.data(), xml.size());
    auto states = document->root()->childrenByTagName("states").at(0);
    for (auto _ : state) benchmark::DoNotOptimize(runtime.parser().parse(states));
    state.counters["states"] = double(count);
}
BENCHMARK(BM_ParseChart)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

#ifdef ORVO_BENCH_QT_SCXML
void BM_QtScxmlPingPong(benchmark::State& state) {
    ScxmlPeer peer;
    if (!peer.ready()) {
        state.SkipWithError("the SCXML document did not parse");
        return;
    }
    for (auto _ : state) peer.run(1);
    state.SetItemsProcessed(state.iterations());
    state.counters["events/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_QtScxmlPingPong)->UseRealTime();
#endif

}  // namespace
