// Writing and reading a 200 MiB mixed corpus with packcore, side by side with
// Info-ZIP on the same files: `zip -6` for writing (packcore deflates at
// zlib's default level, which is 6) and `unzip -p` for reading (both read the
// archive packcore wrote). Every row reports MiB/s of uncompressed data; the
// Info-ZIP rows add "ratio", packcore's speed divided by the tool's.
//
// The corpus is generated into a temporary folder at start and removed at
// exit: documents (XML-like text, Russian and Latin), binaries (random, as
// already compressed files are, and structured records), and many small
// files in folders.
#include "zip_corpus.h"

#include "packcore/unzipper.h"
#include "packcore/zipper.h"

#include <benchmark/benchmark.h>

#include <map>
#include <string>

namespace {

using namespace nuvex::orvo::bench;

// Our rates, for the ratio on the tools' rows.
std::map<std::string, double>& ourRates() {
    static std::map<std::string, double> rates;
    return rates;
}

void report(benchmark::State& state, double seconds, const fs::path& archive) {
    const double mib = static_cast<double>(Corpus::get().bytes()) / (1 << 20);
    state.counters["MiB/s"] = benchmark::Counter(mib * static_cast<double>(state.iterations()) / seconds);
    state.counters["archive_MiB"] = static_cast<double>(fs::file_size(archive)) / (1 << 20);
    state.SetBytesProcessed(static_cast<std::int64_t>(Corpus::get().bytes()) * state.iterations());
}

fs::path ourArchive() {
    return Corpus::get().work() / "packcore.zip";
}

void BM_Write_packcore(benchmark::State& state) {
    const Corpus& corpus = Corpus::get();
    double total = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        std::ofstream out(ourArchive(), std::ios::binary | std::ios::trunc);
        nuvex::orvo::zip::Zipper zipper(out, nuvex::orvo::zip::ZipType::Zip, true);
        for (const auto& name : corpus.files()) {
            std::ifstream in(corpus.folder() / name, std::ios::binary);
            zipper.addFile(name, in, true, true);
        }
        zipper.finish();
        out.close();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        total += seconds;
    }
    report(state, total, ourArchive());
    ourRates()["write"] = state.counters["MiB/s"];
}

void BM_Write_zip6(benchmark::State& state) {
    const Corpus& corpus = Corpus::get();
    const fs::path archive = corpus.work() / "infozip.zip";
    double total = 0;
    for (auto _ : state) {
        fs::remove(archive);
        const double seconds =
            runTool({"zip", "-q", "-r", "-X", "-6", archive.string(), "."}, corpus.folder());
        state.SetIterationTime(seconds);
        total += seconds;
    }
    report(state, total, archive);
    state.counters["ratio"] = ourRates()["write"] / state.counters["MiB/s"];
}

void BM_Read_packcore(benchmark::State& state) {
    double total = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        nuvex::orvo::zip::Unzipper unzipper(ourArchive(), nuvex::orvo::zip::CyrillicEncoding::Oem);
        std::ofstream null("/dev/null", std::ios::binary);
        for (const auto& name : unzipper.getFileNames()) unzipper.readFileContent(name, null);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        total += seconds;
    }
    report(state, total, ourArchive());
    ourRates()["read"] = state.counters["MiB/s"];
}

void BM_Read_unzip_p(benchmark::State& state) {
    double total = 0;
    for (auto _ : state) {
        const double seconds = runTool({"unzip", "-p", ourArchive().string()}, Corpus::get().work());
        state.SetIterationTime(seconds);
        total += seconds;
    }
    report(state, total, ourArchive());
    state.counters["ratio"] = ourRates()["read"] / state.counters["MiB/s"];
}

// Registered in this order on purpose: each tool row follows ours.
BENCHMARK(BM_Write_packcore)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write_zip6)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read_packcore)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read_unzip_p)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
