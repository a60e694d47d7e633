// Writing and reading a 200 MiB mixed corpus with packcore, side by side with
// Info-ZIP on the same files: `zip -6` for writing (packcore deflates at
// zlib's default level, which is 6) and `unzip -p` for reading (both read the
// archive packcore wrote). Each row runs packcore and the tool the same
// number of times, in turn, and reports medians in MiB/s of uncompressed
// data: "MiB/s" packcore's, "tool_MiB/s" the tool's, and "ratio" packcore's
// speed divided by the tool's.
//
// The corpus is generated into a temporary folder at start and removed at
// exit: documents (XML-like text, Russian and Latin), binaries (random, as
// already compressed files are, and structured records), and many small
// files in folders.
#include "side_by_side.h"
#include "zip_corpus.h"

#include "packcore/unzipper.h"
#include "packcore/zipper.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace nuvex::orvo::bench;

// The runs of each side of a row, in turn with the other's.
constexpr int kWriteRuns = 3;
constexpr int kReadRuns = 5;

// `toolArchive` is empty where the tool writes none.
void report(benchmark::State& state, const SideBySide& sides, const fs::path& archive,
            const fs::path& toolArchive) {
    const double mib = static_cast<double>(Corpus::get().bytes()) / (1 << 20);
    state.SetIterationTime(sides.oursMedian());
    state.counters["MiB/s"] = mib / sides.oursMedian();
    state.counters["tool_MiB/s"] = mib / sides.theirsMedian();
    state.counters["ratio"] = 1 / sides.ratio();
    state.counters["archive_MiB"] = static_cast<double>(fs::file_size(archive)) / (1 << 20);
    if (!toolArchive.empty())
        state.counters["tool_archive_MiB"] = static_cast<double>(fs::file_size(toolArchive)) / (1 << 20);
}

fs::path ourArchive() {
    return Corpus::get().work() / "packcore.zip";
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_Write(benchmark::State& state) {
    const Corpus& corpus = Corpus::get();
    const fs::path toolArchive = corpus.work() / "infozip.zip";
    for (auto _ : state) {
        const auto sides = alternate(
            kWriteRuns,
            [&] {
                const auto start = Clock::now();
                std::ofstream out(ourArchive(), std::ios::binary | std::ios::trunc);
                nuvex::orvo::zip::Zipper zipper(out, nuvex::orvo::zip::ZipType::Zip, true);
                for (const auto& name : corpus.files()) {
                    std::ifstream in(corpus.folder() / name, std::ios::binary);
                    zipper.addFile(name, in, true, true);
                }
                zipper.finish();
                out.close();
                return secondsSince(start);
            },
            [&] {
                fs::remove(toolArchive);
                return runTool({"zip", "-q", "-r", "-X", "-6", toolArchive.string(), "."}, corpus.folder());
            });
        report(state, sides, ourArchive(), toolArchive);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(Corpus::get().bytes()) * state.iterations());
}

// Both sides read the archive the write row made with packcore.
void BM_Read(benchmark::State& state) {
    for (auto _ : state) {
        const auto sides = alternate(
            kReadRuns,
            [&] {
                const auto start = Clock::now();
                nuvex::orvo::zip::Unzipper unzipper(ourArchive(), nuvex::orvo::zip::CyrillicEncoding::Oem);
                std::ofstream null("/dev/null", std::ios::binary);
                for (const auto& name : unzipper.getFileNames()) unzipper.readFileContent(name, null);
                return secondsSince(start);
            },
            [&] {
                return runTool({"unzip", "-p", ourArchive().string()}, Corpus::get().work());
            });
        report(state, sides, ourArchive(), {});
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(Corpus::get().bytes()) * state.iterations());
}

// Registered in this order on purpose: the read row reads the write row's archive.
BENCHMARK(BM_Write)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
