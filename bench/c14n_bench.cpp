// Exclusive canonicalisation of a SOAP message of 1 MiB and 20 MiB, parse
// included on both sides: the engine (the document layer's parse, then the
// canonicaliser of the signature module into a byte sink; BM_EngineStream:
// the streaming canonicaliser of the bytes, no DOM) against libxml2
// (xmlReadMemory, then xmlC14NDocSaveTo into a byte sink) in this process,
// and against `xmllint --exc-c14n` as a whole process. The library's own
// canonicaliser (XML-Security-C over the same parse) is timed as well, for
// the record, and so are the parse and the canonicalisers alone. BM_Engine
// reports "ratio": its time over libxml2's; every row reports the peak
// resident size of the process so far ("max_rss_mib"), meaningful when one
// row runs per process (--benchmark_filter).
#include "side_by_side.h"

#include "xml_document/document.h"
#include "xml_document/global_initializer.h"
#include "xmldsig/canonicalizer.h"

#include <benchmark/benchmark.h>
#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <xsec/transformers/TXFMC14n.hpp>
#include <xsec/transformers/TXFMChain.hpp>
#include <xsec/transformers/TXFMDocObject.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <spawn.h>
#include <string>

extern char** environ;

namespace {

using namespace nuvex::orvo;
using Clock = std::chrono::steady_clock;
constexpr std::size_t kMiB = 1024 * 1024;

struct Setup {
    static Setup& get() {
        static Setup setup;
        return setup;
    }

    // The message the signature benchmarks sign, of about `size` bytes.
    const std::string& message(std::size_t size) {
        auto& text = messages[size];
        if (!text.empty()) return text;
        text =
            "<soap:Envelope "
            "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Header/><soap:Body>"
            "<ns:SendRequest xmlns:ns=\"urn://x-artefacts-smev-gov-ru/services/message-exchange/types/1.1\">"
            "<ns:SenderProvidedRequestData Id=\"data\"><r:Records xmlns:r=\"urn:records\">";
        for (int i = 0; text.size() < size; ++i) {
            text +=
                "<r:Record n=\"" + std::to_string(i) +
                "\" kind=\"payment\"><r:Name>Общество с ограниченной ответственностью &quot;Ромашка&quot; " +
                std::to_string(i) + "</r:Name><r:Sum>" + std::to_string(i * 37 % 100000) +
                ".00</r:Sum><r:Note>a &lt; b &amp;&amp; c &gt; d</r:Note><Plain xmlns=\"\">" +
                std::to_string(i) + "</Plain></r:Record>\n";
        }
        text +=
            "</r:Records></ns:SenderProvidedRequestData><ns:Signature/></ns:SendRequest></soap:Body>"
            "</soap:Envelope>";
        std::ofstream(path(size), std::ios::binary) << text;
        return text;
    }

    std::string path(std::size_t size) const {
        return (std::filesystem::temp_directory_path() / ("orvo-c14n-bench-" + std::to_string(size) + ".xml"))
            .string();
    }

    xml::DocumentFactory::GlobalInitializer libraries;
    std::map<std::size_t, std::string> messages;
};

std::size_t engine(const std::string& text) {
    xml::Document document(text.data(), text.size());
    xmldsig::C14nParams params;
    params.method = xmldsig::C14nMethod::Exclusive;
    xmldsig::Canonicalizer canonicalizer(document.dom(), params);
    std::string chunk;
    std::size_t total = 0;
    while (canonicalizer.read(chunk, 1u << 16)) {
        total += chunk.size();
        chunk.clear();
    }
    return total;
}

// The same from the bytes without a DOM: how a transform's byte output is
// canonicalised.
std::size_t engineStream(const std::string& text) {
    xmldsig::C14nParams params;
    params.method = xmldsig::C14nMethod::Exclusive;
    xmldsig::ByteStreamCanonicalizer canonicalizer(text, params);
    std::string chunk;
    std::size_t total = 0;
    while (canonicalizer.read(chunk, 1u << 16)) {
        total += chunk.size();
        chunk.clear();
    }
    return total;
}

std::size_t libxml2(const std::string& text) {
    xmlDocPtr document = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, 0);
    std::size_t total = 0;
    xmlOutputBufferPtr sink = xmlOutputBufferCreateIO(
        [](void* context, const char*, int length) {
            *static_cast<std::size_t*>(context) += static_cast<std::size_t>(length);
            return length;
        },
        nullptr, &total, nullptr);
    xmlC14NDocSaveTo(document, nullptr, XML_C14N_EXCLUSIVE_1_0, nullptr, 0, sink);
    xmlOutputBufferClose(sink);
    xmlFreeDoc(document);
    return total;
}

std::size_t library(const std::string& text) {
    xml::Document document(text.data(), text.size());
    auto* object = new TXFMDocObject(document.dom());
    object->setInput(document.dom());
    object->stripComments();
    TXFMChain chain(object);
    auto* c14n = new TXFMC14n(document.dom());
    chain.appendTxfm(c14n);
    c14n->setExclusive();
    XMLByte buffer[65536];
    std::size_t total = 0;
    unsigned n;
    while ((n = chain.getLastTxfm()->readBytes(buffer, sizeof buffer)) != 0) total += n;
    return total;
}

void reportRss(benchmark::State& state, int who = RUSAGE_SELF) {
    rusage usage{};
    getrusage(who, &usage);
    state.counters["max_rss_mib"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The runs of each side of a side-by-side row, in turn with the other's.
constexpr int kSideBySideRuns = 7;

// The seconds of one call of `f`.
template <class F>
double timed(F&& f) {
    auto start = Clock::now();
    benchmark::DoNotOptimize(f());
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The engine and libxml2 in turn, kSideBySideRuns times each: the row's
// time is the engine's median, "ratio" the engine's median over libxml2's.
void BM_Engine(benchmark::State& state) {
    auto& setup = Setup::get();
    const std::string& text = setup.message(state.range(0) * kMiB);
    if (engine(text) != libxml2(text)) {
        state.SkipWithError("the outputs differ in length");
        return;
    }
    for (auto _ : state) {
        const auto sides = nuvex::orvo::bench::alternate(
            kSideBySideRuns, [&] { return timed([&] { return engine(text); }); },
            [&] { return timed([&] { return libxml2(text); }); });
        state.SetIterationTime(sides.oursMedian());
        state.counters["ratio"] = sides.ratio();
        state.counters["libxml2_ms"] = sides.theirsMedian() * 1e3;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    reportRss(state);
}

double runXmllint(const std::string& file);

// Bytes in, canonical bytes out, streamed: "ratio" over libxml2 in this
// process, "ratio_xmllint" over the xmllint process (medians, the three
// run in turn kSideBySideRuns times each).
void BM_EngineStream(benchmark::State& state) {
    auto& setup = Setup::get();
    const std::size_t size = state.range(0) * kMiB;
    const std::string& text = setup.message(size);
    xmldsig::C14nParams params;
    params.method = xmldsig::C14nMethod::Exclusive;
    // Checked on the small message, so that no DOM counts in the row's
    // peak memory.
    {
        const std::string& small = setup.message(kMiB);
        const xml::Document document(small.data(), small.size());
        if (xmldsig::canonicalizeBytes(small, params) != xmldsig::canonicalize(document.dom(), params)) {
            state.SkipWithError("the stream and the DOM walk differ");
            return;
        }
    }
    // The peak before the peers run: libxml2 in this process holds its tree.
    benchmark::DoNotOptimize(engineStream(text));
    reportRss(state);
    for (auto _ : state) {
        std::vector<double> ours, peer, tool;
        for (int i = 0; i < kSideBySideRuns; ++i) {
            ours.push_back(timed([&] { return engineStream(text); }));
            peer.push_back(timed([&] { return libxml2(text); }));
            tool.push_back(runXmllint(setup.path(size)));
        }
        if (std::find_if(tool.begin(), tool.end(), [](double t) { return t < 0; }) != tool.end()) {
            state.SkipWithError("xmllint failed");
            break;
        }
        using nuvex::orvo::bench::median;
        state.SetIterationTime(median(ours));
        state.counters["ratio"] = median(ours) / median(peer);
        state.counters["ratio_xmllint"] = median(ours) / median(tool);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_Libxml2(benchmark::State& state) {
    const std::string& text = Setup::get().message(state.range(0) * kMiB);
    for (auto _ : state) benchmark::DoNotOptimize(libxml2(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    reportRss(state);
}

void BM_XmlSecurityLibrary(benchmark::State& state) {
    const std::string& text = Setup::get().message(state.range(0) * kMiB);
    for (auto _ : state) benchmark::DoNotOptimize(library(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    reportRss(state);
}

double runXmllint(const std::string& file) {
    const char* argv[] = {"xmllint", "--exc-c14n", file.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    auto start = Clock::now();
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, "xmllint", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_Xmllint(benchmark::State& state) {
    auto& setup = Setup::get();
    const std::size_t size = state.range(0) * kMiB;
    setup.message(size);
    for (auto _ : state) {
        double seconds = runXmllint(setup.path(size));
        if (seconds < 0) {
            state.SkipWithError("xmllint failed");
            break;
        }
        state.SetIterationTime(seconds);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * setup.message(size).size()));
    reportRss(state, RUSAGE_CHILDREN);
}

// The two canonicalisers alone, over documents parsed before the loop.
void BM_EngineWalkOnly(benchmark::State& state) {
    const std::string& text = Setup::get().message(state.range(0) * kMiB);
    xml::Document document(text.data(), text.size());
    xmldsig::C14nParams params;
    params.method = xmldsig::C14nMethod::Exclusive;
    for (auto _ : state) {
        xmldsig::Canonicalizer canonicalizer(document.dom(), params);
        std::string chunk;
        while (canonicalizer.read(chunk, 1u << 16)) chunk.clear();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    reportRss(state);
}

void BM_Libxml2WalkOnly(benchmark::State& state) {
    const std::string& text = Setup::get().message(state.range(0) * kMiB);
    xmlDocPtr document = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, 0);
    for (auto _ : state) {
        std::size_t total = 0;
        xmlOutputBufferPtr sink = xmlOutputBufferCreateIO(
            [](void* context, const char*, int length) {
                *static_cast<std::size_t*>(context) += static_cast<std::size_t>(length);
                return length;
            },
            nullptr, &total, nullptr);
        xmlC14NDocSaveTo(document, nullptr, XML_C14N_EXCLUSIVE_1_0, nullptr, 0, sink);
        xmlOutputBufferClose(sink);
    }
    xmlFreeDoc(document);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    reportRss(state);
}

void BM_EngineParseOnly(benchmark::State& state) {
    const std::string& text = Setup::get().message(state.range(0) * kMiB);
    for (auto _ : state) {
        xml::Document document(text.data(), text.size());
        benchmark::DoNotOptimize(document.dom());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    reportRss(state);
}

BENCHMARK(BM_Engine)->Arg(1)->Arg(20)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineStream)->Arg(1)->Arg(20)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libxml2)->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Xmllint)->Arg(1)->Arg(20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmlSecurityLibrary)->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineWalkOnly)->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libxml2WalkOnly)->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineParseOnly)->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond);

}  // namespace
