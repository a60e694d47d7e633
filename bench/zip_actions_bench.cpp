// The workflow ZIP actions on 200 entries of 1 MiB each, beside Info-ZIP on
// the same data in the same run: "zip" (the entries held in memory, as a
// workflow holds them, packed into an archive in memory) beside `zip -6` over
// the same files, and "enum_zip_files" (every entry inflated into memory)
// beside `unzip -p` of the same archive. The tool rows add "times", the
// action's time divided by the tool's (the goal is at most 1.5).
//
// The entries are documents (XML-like text, Russian and Latin), structured
// records and random bytes (as already compressed scans are), generated into
// a temporary folder at start and removed at exit.
#include "run_tool.h"
#include "sample_data.h"

#include "workflow/zip_actions.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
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

// The actions' mean times, for the tools' rows.
std::map<std::string, double>& ourSeconds() {
    static std::map<std::string, double> seconds;
    return seconds;
}

fs::path ourArchive() {
    return Data::get().root() / "actions.zip";
}

void finish(benchmark::State& state, double total) {
    state.counters["MiB/s"] =
        benchmark::Counter(static_cast<double>(kEntries) * static_cast<double>(state.iterations()) / total);
}

void BM_Zip_action(benchmark::State& state) {
    const Data& data = Data::get();
    double total = 0;
    std::vector<char> archive;
    for (auto _ : state) {
        const auto start = Clock::now();
        wf::zips::ArchiveBuilder builder;
        builder.add(data.entries());
        archive = builder.finish();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        total += seconds;
    }
    std::ofstream(ourArchive(), std::ios::binary)
        .write(archive.data(), static_cast<std::streamsize>(archive.size()));
    state.counters["archive_MiB"] = static_cast<double>(archive.size()) / kMiB;
    finish(state, total);
    ourSeconds()["zip"] = total / static_cast<double>(state.iterations());
}

void BM_Zip_infozip6(benchmark::State& state) {
    const Data& data = Data::get();
    const fs::path archive = data.root() / "infozip.zip";
    double total = 0;
    for (auto _ : state) {
        fs::remove(archive);
        const double seconds = runTool({"zip", "-q", "-r", "-X", "-6", archive.string(), "."}, data.folder());
        state.SetIterationTime(seconds);
        total += seconds;
    }
    state.counters["archive_MiB"] = static_cast<double>(fs::file_size(archive)) / kMiB;
    finish(state, total);
    state.counters["times"] = ourSeconds()["zip"] / (total / static_cast<double>(state.iterations()));
}

void BM_EnumZipFiles_action(benchmark::State& state) {
    std::ifstream in(ourArchive(), std::ios::binary);
    const std::vector<char> archive((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    double total = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto records = wf::zips::readAll(archive, wf::ArchiveBounds());
        benchmark::DoNotOptimize(records);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (records.size() != kEntries) throw std::runtime_error("entries lost");
        state.SetIterationTime(seconds);
        total += seconds;
    }
    finish(state, total);
    ourSeconds()["enum"] = total / static_cast<double>(state.iterations());
}

void BM_EnumZipFiles_unzip_p(benchmark::State& state) {
    double total = 0;
    for (auto _ : state) {
        const double seconds = runTool({"unzip", "-p", ourArchive().string()}, Data::get().root());
        state.SetIterationTime(seconds);
        total += seconds;
    }
    finish(state, total);
    state.counters["times"] = ourSeconds()["enum"] / (total / static_cast<double>(state.iterations()));
}

// In this order on purpose: each tool row follows the action's.
BENCHMARK(BM_Zip_action)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zip_infozip6)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnumZipFiles_action)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnumZipFiles_unzip_p)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
