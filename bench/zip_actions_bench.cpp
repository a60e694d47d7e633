// The workflow ZIP actions on 200 entries of 1 MiB each, beside Info-ZIP on
// the same data in the same run: "zip" (the entries held in memory, as a
// workflow holds them, packed into an archive in memory) beside `zip -6` over
// the same files, and "enum_zip_files" (every entry inflated into memory)
// beside `unzip -p` of the same archive. Each row runs the action and the
// tool the same number of times, in turn, and reports the medians: "MiB/s"
// the action's, "tool_MiB/s" the tool's, and "times" the action's median time
// divided by the tool's (the goal is at most 1.5).
//
// The entries are documents (XML-like text, Russian and Latin), structured
// records and random bytes (as already compressed scans are), generated into
// a temporary folder at start and removed at exit.
#include "run_tool.h"
#include "sample_data.h"
#include "side_by_side.h"

#include "workflow/zip_actions.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace wf = nuvex::orvo::workflow;
using Clock = std::chrono::steady_clock;
using nuvex::orvo::bench::runTool;

constexpr std::size_t kMiB = 1 << 20;
constexpr int kEntries = 200;
// The runs of each side of a row, in turn with the other's.
constexpr int kZipRuns = 3;
constexpr int kEnumRuns = 5;

class Data {
public:
    static Data& get() {
        static Data data;
        return data;
    }
    ~Data() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    const fs::path& folder() const { return folder_; }
    const fs::path& root() const { return root_; }
    // The entry values of the "zip" action, one collection of all.
    const std::any& entries() const { return entries_; }

private:
    Data() {
        std::string pattern = (fs::temp_directory_path() / "zip-actions-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
        folder_ = root_ / "entries";
        fs::create_directories(folder_);
        std::vector<std::any> list;
        for (int i = 0; i < kEntries; ++i) {
            auto entry = std::make_shared<wf::action::ZipEntry>();
            entry->name = "entry" + std::to_string(i) + (i % 10 < 7 ? ".xml" : i % 10 < 9 ? ".db" : ".bin");
            entry->content = bytes(i % 10 < 7   ? sample_.text(kMiB)
                                   : i % 10 < 9 ? sample_.records(kMiB)
                                                : sample_.randomBytes(kMiB));
            std::ofstream(folder_ / entry->name, std::ios::binary)
                .write(entry->content.data(), static_cast<std::streamsize>(entry->content.size()));
            list.emplace_back(std::move(entry));
        }
        entries_ = std::move(list);
    }

    std::vector<char> bytes(const std::string& text) { return {text.begin(), text.end()}; }

    fs::path root_;
    fs::path folder_;
    std::any entries_;
    nuvex::orvo::bench::SampleData sample_;
};

fs::path ourArchive() {
    return Data::get().root() / "actions.zip";
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// MiB/s of the action's median; "times" the action's median over the tool's.
void report(benchmark::State& state, const nuvex::orvo::bench::SideBySide& sides) {
    state.SetIterationTime(sides.oursMedian());
    state.counters["MiB/s"] = static_cast<double>(kEntries) / sides.oursMedian();
    state.counters["tool_MiB/s"] = static_cast<double>(kEntries) / sides.theirsMedian();
    state.counters["times"] = sides.ratio();
}

void BM_Zip(benchmark::State& state) {
    const Data& data = Data::get();
    const fs::path toolArchive = data.root() / "infozip.zip";
    std::vector<char> archive;
    for (auto _ : state) {
        const auto sides = nuvex::orvo::bench::alternate(
            kZipRuns,
            [&] {
                const auto start = Clock::now();
                wf::zips::ArchiveBuilder builder;
                builder.add(data.entries());
                archive = builder.finish();
                return secondsSince(start);
            },
            [&] {
                fs::remove(toolArchive);
                return runTool({"zip", "-q", "-r", "-X", "-6", toolArchive.string(), "."}, data.folder());
            });
        report(state, sides);
    }
    std::ofstream(ourArchive(), std::ios::binary)
        .write(archive.data(), static_cast<std::streamsize>(archive.size()));
    state.counters["archive_MiB"] = static_cast<double>(archive.size()) / kMiB;
    state.counters["tool_archive_MiB"] = static_cast<double>(fs::file_size(toolArchive)) / kMiB;
}

// Reads the archive the "zip" row wrote.
void BM_EnumZipFiles(benchmark::State& state) {
    std::ifstream in(ourArchive(), std::ios::binary);
    const std::vector<char> archive((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (auto _ : state) {
        const auto sides = nuvex::orvo::bench::alternate(
            kEnumRuns,
            [&] {
                const auto start = Clock::now();
                auto records = wf::zips::readAll(archive, wf::ArchiveBounds());
                benchmark::DoNotOptimize(records);
                const double seconds = secondsSince(start);
                if (records.size() != kEntries) throw std::runtime_error("entries lost");
                return seconds;
            },
            [&] {
                return runTool({"unzip", "-p", ourArchive().string()}, Data::get().root());
            });
        report(state, sides);
    }
}

// In this order on purpose: the second row reads the first row's archive.
BENCHMARK(BM_Zip)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnumZipFiles)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
