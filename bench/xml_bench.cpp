// The XML layer on a 10 MB document, side by side with libxml2's xmllint on
// the same file: parsing, parsing and printing, and XPath. The xmllint runs
// are whole processes, so they include the tool's start (about a millisecond,
// small beside a 10 MB parse). Compare each BM_Ours_* with its BM_Xmllint_*;
// times are wall-clock, since the tool runs in a child process.
#include "xml_document/document.h"
#include "xml_document/error.h"
#include "xml_document/global_initializer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using nuvex::orvo::xml::Document;

const char* const kLookup = "//record[@id='r60000']/name/text()";
const char* const kFilter = "//record[amount > 995]/@id";

struct Fixture {
    Fixture() {
        libraries = std::make_unique<nuvex::orvo::xml::DocumentFactory::GlobalInitializer>();
        path = std::filesystem::temp_directory_path() / "orvo-xml-bench.xml";
        text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<registry xmlns:x=\"urn:orvo:bench\">\n";
        for (int i = 0; text.size() < 10u * 1024 * 1024; ++i) {
            text += "  <record id=\"r" + std::to_string(i) + "\" kind=\"" + (i % 3 ? "person" : "company") +
                    "\"><name>Получатель номер " + std::to_string(i) + "</name><amount>" +
                    std::to_string((i * 7919) % 1000) + "</amount><x:note>&amp; note " + std::to_string(i) +
                    "</x:note></record>\n";
        }
        text += "</registry>\n";
        std::ofstream(path, std::ios::binary) << text;
    }
    ~Fixture() { std::filesystem::remove(path); }

    std::unique_ptr<nuvex::orvo::xml::DocumentFactory::GlobalInitializer> libraries;
    std::filesystem::path path;
    std::string text;
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void runTool(const std::string& command) {
    if (std::system((command + " > /dev/null 2>&1").c_str()) != 0) throw std::runtime_error(command);
}

void setBytes(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fixture().text.size()));
}

void BM_Ours_Parse(benchmark::State& state) {
    const std::string& text = fixture().text;
    for (auto _ : state) benchmark::DoNotOptimize(std::make_shared<Document>(text.data(), text.size()));
    setBytes(state);
}
BENCHMARK(BM_Ours_Parse)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Xmllint_Parse(benchmark::State& state) {
    const std::string command = "xmllint --noout " + fixture().path.string();
    for (auto _ : state) runTool(command);
    setBytes(state);
}
BENCHMARK(BM_Xmllint_Parse)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Ours_ParseSerialise(benchmark::State& state) {
    const std::string& text = fixture().text;
    for (auto _ : state) {
        auto document = std::make_shared<Document>(text.data(), text.size());
        benchmark::DoNotOptimize(document->toBytes(nuvex::orvo::xml::kEncodingUtf8, false));
    }
    setBytes(state);
}
BENCHMARK(BM_Ours_ParseSerialise)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Xmllint_ParseSerialise(benchmark::State& state) {
    const std::string command = "xmllint " + fixture().path.string();
    for (auto _ : state) runTool(command);
    setBytes(state);
}
BENCHMARK(BM_Xmllint_ParseSerialise)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Parse and one query, as xmllint --xpath does it.
void BM_Ours_ParseXpath(benchmark::State& state, const char* expression) {
    const std::string& text = fixture().text;
    for (auto _ : state) {
        auto document = std::make_shared<Document>(text.data(), text.size());
        benchmark::DoNotOptimize(document->evaluate(expression));
    }
    setBytes(state);
}
BENCHMARK_CAPTURE(BM_Ours_ParseXpath, lookup, kLookup)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_Ours_ParseXpath, filter, kFilter)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

void BM_Xmllint_ParseXpath(benchmark::State& state, const char* expression) {
    const std::string command =
        "xmllint --xpath \"" + std::string(expression) + "\" " + fixture().path.string();
    for (auto _ : state) runTool(command);
    setBytes(state);
}
BENCHMARK_CAPTURE(BM_Xmllint_ParseXpath, lookup, kLookup)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_Xmllint_ParseXpath, filter, kFilter)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// Queries alone on one parsed document: the first builds the cached XPath
// context, the later ones reuse it.
void BM_Ours_XpathCold(benchmark::State& state, const char* expression) {
    const std::string& text = fixture().text;
    auto document = std::make_shared<Document>(text.data(), text.size());
    for (auto _ : state) {
        document->resetXpathContext();
        benchmark::DoNotOptimize(document->evaluate(expression));
    }
}
BENCHMARK_CAPTURE(BM_Ours_XpathCold, lookup, kLookup)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

void BM_Ours_XpathWarm(benchmark::State& state, const char* expression) {
    const std::string& text = fixture().text;
    auto document = std::make_shared<Document>(text.data(), text.size());
    document->evaluate(expression);
    for (auto _ : state) benchmark::DoNotOptimize(document->evaluate(expression));
}
BENCHMARK_CAPTURE(BM_Ours_XpathWarm, lookup, kLookup)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_Ours_XpathWarm, filter, kFilter)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace
