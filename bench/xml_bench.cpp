// The XML layer on a 10 MB document, side by side with libxml2 on the same
// bytes: parsing, parsing and printing, and parsing with one XPath query.
// Both sides do the whole operation from bytes: ours and libxml2 in this
// process (xmlReadMemory, then the same work), xmllint as a whole process on
// the same file (its start, about a millisecond, is small beside a 10 MB
// parse). BM_Ours_QueryBytes is the path of callers that only query the
// bytes; BM_Ours_ParseXpathItems parses and queries a catalogue of short
// items, whose tree has more nodes for its bytes. Each BM_Ours_* row
// reports "ratio": its time over libxml2's in process, and "ratio_xmllint":
// its time over the xmllint run of the same work; the three run in turn,
// the same number of times, and the ratios are of the medians. Times are
// wall-clock.
#include "run_tool.h"
#include "side_by_side.h"

#include "xml_document/document.h"
#include "xml_document/error.h"
#include "xml_document/global_initializer.h"

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using nuvex::orvo::xml::Document;

// The parse of a document that is queried next.
const nuvex::orvo::xml::ParseOptions kForXpath{.forXpath = true};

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

// This program started with ORVO_BENCH_XML_QUERY=FILE and
// ORVO_BENCH_XML_XPATH=EXPRESSION parses FILE for XPath, evaluates the
// expression and prints the texts of its result, one a line
// (string(count(...)) prints the number, as xmllint does for count(...));
// with ORVO_BENCH_XML_ELEMENTS=EXPRESSION instead it parses FILE to its DOM,
// as a caller that wants the DOM's elements does, selects the elements of
// the expression and prints how many. Then it ends before the benchmark
// library starts: our side as a whole process, to be timed and measured
// beside xmllint from outside, e.g. /usr/bin/time -v with
//   ORVO_BENCH_XML_QUERY=items.xml ORVO_BENCH_XML_XPATH="string(count(//item[@kind='book']))" bench_xml
// beside xmllint --xpath "count(//item[@kind='book'])" items.xml.
const bool kQueryChild = [] {
    const char* file = std::getenv("ORVO_BENCH_XML_QUERY");
    if (file == nullptr) return false;
    const char* expression = std::getenv("ORVO_BENCH_XML_XPATH");
    const char* elements = std::getenv("ORVO_BENCH_XML_ELEMENTS");
    int status = 0;
    {
        nuvex::orvo::xml::DocumentFactory::GlobalInitializer libraries;
        try {
            const std::filesystem::path path(file);
            if (expression != nullptr) {
                for (const std::string& text :
                     std::make_shared<Document>(path, kForXpath)->evaluate(expression))
                    std::printf("%s\n", text.c_str());
            } else if (elements != nullptr) {
                std::printf("%zu\n", std::make_shared<Document>(path)->selectElements(elements).size());
            } else {
                std::make_shared<Document>(path, kForXpath);
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            status = 1;
        }
    }
    std::fflush(stdout);
    std::_Exit(status);
}();

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One xmllint run with `arguments` on the fixture's file, output discarded;
// its wall-clock time in seconds.
double runXmllint(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "xmllint");
    arguments.push_back(fixture().path.string());
    return nuvex::orvo::bench::runTool(arguments);
}

// The runs of each side of a row, in turn with the others'.
constexpr int kSideBySideRuns = 3;

template <class F>
double timed(F&& f) {
    const auto start = Clock::now();
    benchmark::DoNotOptimize(f());
    return secondsSince(start);
}

void setBytes(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fixture().text.size()));
}

// Runs `ours`, libxml2 and xmllint in turn, kSideBySideRuns times each, and
// reports the medians: the row's time is ours.
template <class Ours, class Peer>
void compare(benchmark::State& state, Ours&& ours, Peer&& libxml2, const std::vector<std::string>& xmllint) {
    for (auto _ : state) {
        std::vector<double> our, peer, tool;
        for (int i = 0; i < kSideBySideRuns; ++i) {
            our.push_back(timed(ours));
            peer.push_back(timed(libxml2));
            tool.push_back(runXmllint(xmllint));
        }
        using nuvex::orvo::bench::median;
        state.SetIterationTime(median(our));
        state.counters["ratio"] = median(our) / median(peer);
        state.counters["ratio_xmllint"] = median(our) / median(tool);
    }
    setBytes(state);
}

xmlDocPtr libxml2Parse() {
    const std::string& text = fixture().text;
    xmlDocPtr document = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, 0);
    if (document == nullptr) throw std::runtime_error("libxml2 cannot parse the document");
    return document;
}

// Our texts of a node set, as Document::evaluate gives them: the values of
// attributes and text nodes.
std::vector<std::string> libxml2Evaluate(xmlDocPtr document, const char* expression) {
    xmlXPathContextPtr context = xmlXPathNewContext(document);
    xmlXPathRegisterNs(context, BAD_CAST "x", BAD_CAST "urn:orvo:bench");
    xmlXPathObjectPtr result = xmlXPathEvalExpression(BAD_CAST expression, context);
    std::vector<std::string> texts;
    if (result != nullptr && result->nodesetval != nullptr) {
        for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
            xmlChar* value = xmlNodeGetContent(result->nodesetval->nodeTab[i]);
            texts.emplace_back(value != nullptr ? reinterpret_cast<const char*>(value) : "");
            xmlFree(value);
        }
    }
    xmlXPathFreeObject(result);
    xmlXPathFreeContext(context);
    return texts;
}

void BM_Ours_Parse(benchmark::State& state) {
    const std::string& text = fixture().text;
    compare(
        state, [&] { return std::make_shared<Document>(text.data(), text.size()); },
        [] {
            xmlFreeDoc(libxml2Parse());
            return 0;
        },
        {"--noout"});
}
BENCHMARK(BM_Ours_Parse)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

void BM_Ours_ParseSerialise(benchmark::State& state) {
    const std::string& text = fixture().text;
    compare(
        state,
        [&] {
            auto document = std::make_shared<Document>(text.data(), text.size());
            return document->toBytes(nuvex::orvo::xml::kEncodingUtf8, false).size();
        },
        [] {
            xmlDocPtr document = libxml2Parse();
            xmlChar* bytes = nullptr;
            int size = 0;
            xmlDocDumpMemoryEnc(document, &bytes, &size, "UTF-8");
            xmlFree(bytes);
            xmlFreeDoc(document);
            return size;
        },
        {});
}
BENCHMARK(BM_Ours_ParseSerialise)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

// Parse and one query, as xmllint --xpath does it.
void BM_Ours_ParseXpath(benchmark::State& state, const char* expression) {
    const std::string& text = fixture().text;
    auto libxml2 = [&] {
        xmlDocPtr document = libxml2Parse();
        std::vector<std::string> texts = libxml2Evaluate(document, expression);
        xmlFreeDoc(document);
        return texts;
    };
    std::vector<std::string> ours =
        std::make_shared<Document>(text.data(), text.size())->evaluate(expression);
    if (ours.empty() || ours != libxml2()) {
        state.SkipWithError("the results differ from libxml2's");
        return;
    }
    compare(state, [&] { return std::make_shared<Document>(text.data(), text.size())->evaluate(expression); },
            libxml2, {"--xpath", expression});
}
BENCHMARK_CAPTURE(BM_Ours_ParseXpath, lookup, kLookup)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseManualTime();
BENCHMARK_CAPTURE(BM_Ours_ParseXpath, filter, kFilter)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseManualTime();

// A catalogue of short items with two attributes each, about a node for every
// ten bytes, and the items of one kind counted by all three, parsed for
// XPath on our side.
struct Catalogue {
    Catalogue() {
        fixture();  // the libraries started
        path = std::filesystem::temp_directory_path() / "orvo-xml-bench-items.xml";
        text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<catalogue>\n";
        const char* const kinds[] = {"book", "film", "music", "game"};
        for (int i = 0; text.size() < 10u * 1024 * 1024; ++i)
            text += "<item id=\"i" + std::to_string(i) + "\" kind=\"" + kinds[i % 4] + "\"><title>T" +
                    std::to_string(i) + "</title><price>" + std::to_string(i % 97) + "</price></item>\n";
        text += "</catalogue>\n";
        std::ofstream(path, std::ios::binary) << text;
    }
    ~Catalogue() { std::filesystem::remove(path); }

    std::filesystem::path path;
    std::string text;
};

void BM_Ours_ParseXpathItems(benchmark::State& state) {
    static Catalogue catalogue;
    const std::string& text = catalogue.text;
    // A number is read as text through string() on our side.
    const char* const expression = "count(//item[@kind='book'])";
    auto ours = [&] {
        return std::stoul(std::make_shared<Document>(text.data(), text.size(), kForXpath)
                              ->evaluate("string(count(//item[@kind='book']))")
                              .front());
    };
    auto libxml2 = [&] {
        xmlDocPtr document = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, 0);
        xmlXPathContextPtr context = xmlXPathNewContext(document);
        xmlXPathObjectPtr result = xmlXPathEvalExpression(BAD_CAST expression, context);
        const auto count = result != nullptr && result->type == XPATH_NUMBER
                               ? static_cast<unsigned long>(result->floatval)
                               : 0ul;
        xmlXPathFreeObject(result);
        xmlXPathFreeContext(context);
        xmlFreeDoc(document);
        return count;
    };
    if (ours() == 0 || ours() != libxml2()) {
        state.SkipWithError("the results differ from libxml2's");
        return;
    }
    for (auto _ : state) {
        std::vector<double> our, peer, tool;
        for (int i = 0; i < kSideBySideRuns; ++i) {
            our.push_back(timed(ours));
            peer.push_back(timed(libxml2));
            tool.push_back(
                nuvex::orvo::bench::runTool({"xmllint", "--xpath", expression, catalogue.path.string()}));
        }
        using nuvex::orvo::bench::median;
        state.SetIterationTime(median(our));
        state.counters["ratio"] = median(our) / median(peer);
        state.counters["ratio_xmllint"] = median(our) / median(tool);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Ours_ParseXpathItems)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

// The same with no DOM, as a caller that only queries the bytes does it
// (xml::evaluateBytes).
void BM_Ours_QueryBytes(benchmark::State& state, const char* expression) {
    const std::string& text = fixture().text;
    const auto ours = [&] { return nuvex::orvo::xml::evaluateBytes(text.data(), text.size(), expression); };
    if (ours() != std::make_shared<Document>(text.data(), text.size())->evaluate(expression)) {
        state.SkipWithError("the results differ from the DOM's");
        return;
    }
    compare(state, ours,
            [&] {
                xmlDocPtr document = libxml2Parse();
                std::vector<std::string> texts = libxml2Evaluate(document, expression);
                xmlFreeDoc(document);
                return texts;
            },
            {"--xpath", expression});
}
BENCHMARK_CAPTURE(BM_Ours_QueryBytes, lookup, kLookup)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseManualTime();
BENCHMARK_CAPTURE(BM_Ours_QueryBytes, filter, kFilter)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseManualTime();

// libxml2 alone, parse and query in process, for the record.
void BM_Libxml2_ParseXpath(benchmark::State& state, const char* expression) {
    for (auto _ : state) {
        xmlDocPtr document = libxml2Parse();
        benchmark::DoNotOptimize(libxml2Evaluate(document, expression));
        xmlFreeDoc(document);
    }
    setBytes(state);
}
BENCHMARK_CAPTURE(BM_Libxml2_ParseXpath, lookup, kLookup)->Unit(benchmark::kMillisecond)->Iterations(3);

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

// The one element of a name below the document element, as a signing finds
// its parent: on a document as parsed, where the parse's count of names
// answers, beside the same document after an edit (a child added and taken
// away), where the tree is walked; in turn, the same number of runs.
void BM_Ours_ElementByName(benchmark::State& state) {
    std::string text = fixture().text;
    text.insert(text.rfind("</registry>"), "<x:Signature/>");
    auto counted = std::make_shared<Document>(text.data(), text.size());
    auto walked = std::make_shared<Document>(text.data(), text.size());
    auto root = walked->root();
    xercesc::DOMElement* added = walked->dom()->createElement(u"added");
    root->domElement()->appendChild(added);
    root->domElement()->removeChild(added);
    auto find = [](const std::shared_ptr<Document>& document) {
        return document->root()->getElementsByTagNameNS("urn:orvo:bench", "Signature").size();
    };
    if (find(counted) != 1 || find(walked) != 1) {
        state.SkipWithError("the element is not found once");
        return;
    }
    for (auto _ : state) {
        std::vector<double> ours, walks;
        for (int i = 0; i < kSideBySideRuns; ++i) {
            ours.push_back(timed([&] { return find(counted); }));
            walks.push_back(timed([&] { return find(walked); }));
        }
        using nuvex::orvo::bench::median;
        state.SetIterationTime(median(ours));
        state.counters["walk_ms"] = median(walks) * 1e3;
        state.counters["ratio_walk"] = median(ours) / median(walks);
    }
}
BENCHMARK(BM_Ours_ElementByName)->Unit(benchmark::kMicrosecond)->Iterations(1)->UseManualTime();

}  // namespace
