// The XML actions on a 2 MiB SMEV-like message with 50 namespace
// declarations, beside Python's lxml doing the same work in one run:
// "parse_xml" then "xml_bytes", and 1,000 "xpath_value_request" calls on one
// parsed document. Each row runs its work and one lxml run seven times, in
// turn, and reports "ratio": its median time over lxml's median for the
// same work (for the queries, per query). Wall-clock times.
#include "side_by_side.h"

#include "workflow/xml_actions.h"
#include "xml_document/document.h"
#include "xml_document/global_initializer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace nuvex::orvo::workflow::action;
using Clock = std::chrono::steady_clock;

constexpr int kQueries = 1000;
// The runs of each side of a row, in turn with the other's.
constexpr int kSideBySideRuns = 7;
constexpr int kPrefixes = 50;

std::string uri(int i) {
    return "urn://x-artefacts-smev-gov-ru/services/bench/" + std::to_string(i) + "/1.0";
}

// Half of the prefixes are declared on the envelope, half on inner elements,
// as SMEV messages do; records use all of them.
std::string message() {
    std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<env:Envelope";
    for (int i = 0; i < kPrefixes / 2; ++i) text += " xmlns:p" + std::to_string(i) + "=\"" + uri(i) + "\"";
    text += " xmlns:env=\"http://schemas.xmlsoap.org/soap/envelope/\">\n<env:Body><p0:Request";
    for (int i = kPrefixes / 2; i < kPrefixes - 1; ++i)
        text += " xmlns:p" + std::to_string(i) + "=\"" + uri(i) + "\"";
    text += ">\n";
    for (int i = 0; text.size() < 2u * 1024 * 1024; ++i) {
        // Appended, not "p" + a temporary: GCC 12 takes that for an
        // overlapping copy (-Wrestrict, a false alarm).
        std::string p = "p";
        p += std::to_string(i % (kPrefixes - 1));
        text += "  <" + p + ":Record Id=\"r" + std::to_string(i) + "\"><" + p + ":Name>Получатель " +
                std::to_string(i) + "</" + p + ":Name><" + p + ":Sum>" + std::to_string((i * 7919) % 1000) +
                "</" + p + ":Sum></" + p + ":Record>\n";
    }
    return text + "</p0:Request></env:Body></env:Envelope>\n";
}

std::string query(int i) {
    // Spread over the document: a lookup by attribute and a lookup of text.
    const int record = (i * 37) % 20000;
    std::string p = "p";
    p += std::to_string(record % (kPrefixes - 1));
    return i % 2 ? "string(//" + p + ":Record[@Id='r" + std::to_string(record) + "']/" + p + ":Name)"
                 : "//" + p + ":Record[@Id='r" + std::to_string(record) + "']/" + p + ":Sum/text()";
}

struct Lxml {
    double parseSerialise = 0;
    double perQuery = 0;
};

struct Fixture {
    Fixture() : text(message()) {
        path = std::filesystem::temp_directory_path() / "orvo-xml-actions-bench.xml";
        std::ofstream(path, std::ios::binary) << text;
        std::ofstream queries(path.string() + ".queries");
        for (int i = 0; i < kQueries; ++i) queries << query(i) << "\n";
        runLxml();  // throws when python3-lxml does not answer
    }
    ~Fixture() {
        std::filesystem::remove(path);
        std::filesystem::remove(path.string() + ".queries");
    }

    // One run of lxml: parse and serialise, then the queries, with the
    // prefixes given as lxml needs them.
    Lxml runLxml() const {
        const std::string program =
            "import sys, time\n"
            "from lxml import etree\n"
            "data = open(sys.argv[1], 'rb').read()\n"
            "queries = open(sys.argv[1] + '.queries').read().split('\\n')[:-1]\n"
            "t = time.perf_counter()\n"
            "out = etree.tostring(etree.fromstring(data), xml_declaration=True, encoding='utf-8')\n"
            "best = time.perf_counter() - t\n"
            "root = etree.fromstring(data)\n"
            "ns = {}\n"
            "for e in root.iter():\n"
            "    ns.update({k: v for k, v in e.nsmap.items() if k})\n"
            "t = time.perf_counter()\n"
            "for q in queries:\n"
            "    r = root.xpath(q, namespaces=ns)\n"
            "    text = r if isinstance(r, str) else (str(r[0]) if r else '')\n"
            "print(best, (time.perf_counter() - t) / len(queries))\n";
        std::ofstream(path.string() + ".py") << program;
        const std::string command = "/usr/bin/python3 " + path.string() + ".py " + path.string();
        FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr) throw std::runtime_error("python3 cannot be started");
        char line[256] = {};
        const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
        ::pclose(pipe);
        std::filesystem::remove(path.string() + ".py");
        Lxml result;
        std::istringstream in(line);
        if (!read || !(in >> result.parseSerialise >> result.perQuery))
            throw std::runtime_error("python3-lxml did not answer");
        return result;
    }

    nuvex::orvo::xml::DocumentFactory::GlobalInitializer libraries;
    std::string text;
    std::filesystem::path path;
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_ParseXmlAndXmlBytes(benchmark::State& state) {
    const std::vector<char> bytes(fixture().text.begin(), fixture().text.end());
    for (auto _ : state) {
        const auto sides = nuvex::orvo::bench::alternate(
            kSideBySideRuns,
            [&] {
                const auto start = Clock::now();
                benchmark::DoNotOptimize(detail::xmlBytes(detail::parseXml(bytes), "").size());
                return secondsSince(start);
            },
            [] { return fixture().runLxml().parseSerialise; });
        state.SetIterationTime(sides.oursMedian());
        state.counters["ratio"] = sides.ratio();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ParseXmlAndXmlBytes)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

void BM_XpathValueRequests(benchmark::State& state) {
    const std::vector<char> bytes(fixture().text.begin(), fixture().text.end());
    auto document = detail::parseXml(bytes);
    std::vector<std::string> queries;
    for (int i = 0; i < kQueries; ++i) queries.push_back(query(i));
    if (detail::xpathValue(document, queries[1], nullptr).empty()) {
        state.SkipWithError("a query found nothing");
        return;
    }
    for (auto _ : state) {
        const auto sides = nuvex::orvo::bench::alternate(
            kSideBySideRuns,
            [&] {
                const auto start = Clock::now();
                for (const auto& q : queries)
                    benchmark::DoNotOptimize(detail::xpathValue(document, q, nullptr));
                return secondsSince(start) / kQueries;
            },
            [] { return fixture().runLxml().perQuery; });
        state.SetIterationTime(sides.oursMedian() * kQueries);
        state.counters["per_query_us"] = sides.oursMedian() * 1e6;
        state.counters["ratio"] = sides.ratio();
    }
}
BENCHMARK(BM_XpathValueRequests)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

}  // namespace
