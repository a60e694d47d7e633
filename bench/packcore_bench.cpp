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
#include "sample_data.h"

#include "packcore/unzipper.h"
#include "packcore/zipper.h"
#include "utils/text.h"

#include <benchmark/benchmark.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class Corpus {
public:
    static Corpus& get() {
        static Corpus corpus;
        return corpus;
    }

    const fs::path& folder() const { return folder_; }
    const fs::path& work() const { return work_; }
    const std::vector<std::string>& files() const { return files_; }
    std::uint64_t bytes() const { return bytes_; }

    ~Corpus() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

private:
    Corpus() {
        std::string pattern = (fs::temp_directory_path() / "packcore-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
        folder_ = root_ / "corpus";
        work_ = root_ / "work";
        fs::create_directories(folder_);
        fs::create_directories(work_);
        generate();
    }

    void add(const std::string& name, const std::string& bytes) {
        const fs::path path = folder_ / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        files_.push_back(name);
        bytes_ += bytes.size();
    }

    void generate() {
        constexpr std::size_t MiB = 1 << 20;
        for (int i = 0; i < 8; ++i) add("documents/doc" + std::to_string(i) + ".xml", sample_.text(10 * MiB));
        for (int i = 0; i < 2; ++i)
            add("binary/scan" + std::to_string(i) + ".bin", sample_.randomBytes(15 * MiB));
        for (int i = 0; i < 2; ++i)
            add("binary/table" + std::to_string(i) + ".db", sample_.records(15 * MiB));
        std::size_t small = 0;
        for (int i = 0; small < 60 * MiB; ++i) {
            const std::size_t size = 512 + sample_.next() % (8 * 1024);
            const std::string name = "small/" + std::to_string(i % 100) + "/file" + std::to_string(i);
            add(name + (i % 3 == 0 ? ".bin" : ".txt"),
                i % 3 == 0 ? sample_.randomBytes(size) : sample_.text(size));
            small += size;
        }
    }

    fs::path root_;
    fs::path folder_;
    fs::path work_;
    std::vector<std::string> files_;
    std::uint64_t bytes_ = 0;
    nuvex::orvo::bench::SampleData sample_;
};

// Runs a tool with its output thrown away; the wall time in seconds.
double runTool(const std::vector<std::string>& args, const fs::path& cwd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    std::vector<std::string> storage(args);
    std::vector<char*> argv;
    for (auto& a : storage) argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start " + args[0]);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    waitpid(pid, &status, 0);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(args[0] + " failed");
    return seconds;
}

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
