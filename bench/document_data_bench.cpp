// Document data load and save on a 10,000-leaf document (1,000 rows of ten
// leaves) and on 1,000-element arrays, side by side with RapidJSON parsing
// and writing the same text, the lower bound of any load and save over it.
// Compare each BM_Document_* with its BM_RapidJson_*; the goal is within
// three times. Validation of the same documents is measured apart.
#include "workflow/document/document_data.h"
#include "workflow/document/document_data_schema.h"
#include "xml_document/document.h"
#include "xml_document/global_initializer.h"

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <memory>
#include <string>

namespace {

using nuvex::orvo::workflow::DocumentData;
using nuvex::orvo::workflow::DocumentDataSchema;

// Every top-level element has min_occurs 0, so one schema serves both texts: one carries only
// rows, the other only numbers and texts. The ten leaves under rows are the ones the Fixture
// constructor writes for each row, so a leaf added or renamed here needs the same change there.
const char* const kSchema =
    "<schema>"
    "<rows type=\"all\" min_occurs=\"0\" max_occurs=\"*\">"
    "<id type=\"integer\" minimum=\"0\"/><name type=\"string\" maximum=\"64\"/><amount type=\"float\"/>"
    "<paid type=\"boolean\"/><day type=\"date\"/><at type=\"datetime\"/><code type=\"string\"/>"
    "<kind type=\"string\"><enum value=\"person\"/><enum value=\"company\"/></kind>"
    "<count type=\"integer\"/><note type=\"string\" min_occurs=\"0\"/>"
    "</rows>"
    "<numbers type=\"integer\" min_occurs=\"0\" max_occurs=\"*\"/>"
    "<texts type=\"string\" min_occurs=\"0\" max_occurs=\"*\"/>"
    "</schema>";

struct Fixture {
    Fixture() {
        libraries = std::make_unique<nuvex::orvo::xml::DocumentFactory::GlobalInitializer>();
        auto xml =
            std::make_shared<nuvex::orvo::xml::Document>(kSchema, std::char_traits<char>::length(kSchema));
        schema = std::make_shared<DocumentDataSchema>(*xml);

        rows = "{\"rows\":[";
        for (int i = 0; i < 1000; ++i) {
            // The parentheses matter because + binds tighter than ?:, and std::string turns the
            // joining of literals into string concatenation. Row 0 has no leading comma, amount
            // 0.25, paid false and kind company; row 4 has amount 4.25, paid false, kind person
            // and count 28. The Cyrillic name puts multi-byte UTF-8 into every row.
            rows += (i ? "," : "") + std::string("{\"id\":") + std::to_string(i) + ",\"name\":\"Получатель " +
                    std::to_string(i) + "\",\"amount\":" + std::to_string(i) +
                    ".25,\"paid\":" + (i % 2 ? "true" : "false") +
                    ",\"day\":\"2023-01-05\",\"at\":\"2023-01-05T10:00:00\",\"code\":\"C-" +
                    std::to_string(i) + "\",\"kind\":\"" + (i % 3 ? "person" : "company") +
                    "\",\"count\":" + std::to_string(i * 7) + ",\"note\":\"note " + std::to_string(i) + "\"}";
        }
        rows += "]}";

        arrays = "{\"numbers\":[";
        for (int i = 0; i < 1000; ++i) {
            // The largest value is 999 * 1009 = 1007991, so the product fits an int and the
            // numbers run from one to seven digits.
            arrays += (i ? "," : "") + std::to_string(i * 1009);
        }
        arrays += "],\"texts\":[";
        for (int i = 0; i < 1000; ++i) {
            arrays += (i ? ",\"" : "\"") + std::string("text ") + std::to_string(i) + "\"";
        }
        arrays += "]}";
    }

    // Declared first so that it is destroyed last, after the schema; the constructor likewise
    // creates it before the first XML document.
    std::unique_ptr<nuvex::orvo::xml::DocumentFactory::GlobalInitializer> libraries;
    std::shared_ptr<const DocumentDataSchema> schema;
    std::string rows;
    std::string arrays;
};

// Built on the first call and shared by all benchmarks. Each benchmark fetches its text from here
// before its timed loop starts, so building the texts and the schema is not measured.
Fixture& fixture() {
    static Fixture instance;
    return instance;
}

void rapidJsonRoundTrip(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        // A new document and buffer in each pass keep memory from being carried over, and their
        // destruction is timed too. The iterative flag parses without recursion, and the encoding
        // flag makes RapidJSON check the UTF-8 as it reads.
        rapidjson::Document document;
        document.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag>(text.data(),
                                                                                               text.size());
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        document.Accept(writer);
        benchmark::DoNotOptimize(buffer.GetSize());
    }
    // Only the input text counts, once per pass, although each pass both reads and writes it. The
    // iteration count is final only after the loop.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void documentRoundTrip(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        // Constructed inside the loop so that each load starts from a fresh object; the schema is
        // shared, so its parsing is not timed.
        DocumentData data(fixture().schema, nullptr);
        data.loadJson(text);
        auto saved = data.saveJson(nullptr);
        benchmark::DoNotOptimize(saved.size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Loads once before the loop, so the timing covers validate alone, repeated on the same data. The
// generic lambda accepts whatever arguments validate reports and drops them.
void documentValidate(benchmark::State& state, const std::string& text) {
    DocumentData data(fixture().schema, nullptr);
    data.loadJson(text);
    for (auto _ : state) {
        benchmark::DoNotOptimize(data.validate([](auto&&...) {}));
    }
}

void BM_RapidJson_Rows(benchmark::State& state) {
    rapidJsonRoundTrip(state, fixture().rows);
}
void BM_Document_Rows(benchmark::State& state) {
    documentRoundTrip(state, fixture().rows);
}
void BM_Document_ValidateRows(benchmark::State& state) {
    documentValidate(state, fixture().rows);
}
void BM_RapidJson_Arrays(benchmark::State& state) {
    rapidJsonRoundTrip(state, fixture().arrays);
}
void BM_Document_Arrays(benchmark::State& state) {
    documentRoundTrip(state, fixture().arrays);
}
void BM_Document_ValidateArrays(benchmark::State& state) {
    documentValidate(state, fixture().arrays);
}

// Registration order is the run order, so each RapidJSON row is printed just above the document
// row it is compared with.
BENCHMARK(BM_RapidJson_Rows)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Document_Rows)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Document_ValidateRows)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RapidJson_Arrays)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Document_Arrays)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Document_ValidateArrays)->Unit(benchmark::kMicrosecond);

}  // namespace
