// The folder update's rsync steps on 200 MiB of data folders (2,000 files of
// 100 KiB, 1% of them changed), packed as the client packs them: our
// signature, delta and patch beside rdiff's on the same bytes, and the
// client's whole round (pack, sign, patch, unpack into side folders) with
// its peak resident size. rdiff reads and writes files in the page cache;
// ours work in memory, as the client does. Each step's row runs ours and
// rdiff the same number of times, in turn, and reports medians: the row's
// time and "MiB/s" are ours, "rdiff_ms" rdiff's, "ratio" ours over rdiff's.
#include "folder_update.h"
#include "run_tool.h"
#include "side_by_side.h"

#include "rsynch/rsync.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace fu = nuvex::orvo::client::folder_update;

// Builds one temporary client and server tree, packs both into in-memory images and measures
// update steps against them. The shared Corpus is created by the first benchmark that asks for it
// and keeps every input twice: as vectors for the in-process calls and as files for rdiff.
// Signature, delta and patch each go through alternate(), and report() turns the collected seconds
// into one row. The client round instead works on the real client folder, so it has to restore
// that folder's state between iterations.
constexpr int kFiles = 2000;
// 2,000 files of 102,400 bytes make 204,800,000 bytes, about 195 MiB of file contents in each
// tree.
constexpr std::size_t kFileSize = 100 * 1024;
// The runs of each side of a step's row, in turn with the other's.
constexpr int kSideBySideRuns = 3;
using Clock = std::chrono::steady_clock;

struct Corpus {
    fs::path root;
    fu::Settings client;
    std::vector<char> basis, target, signature, delta;

    // The steps depend on each other: the trees must be complete before packing, the signature
    // comes from the client's image, and the delta needs both that signature and the server's
    // image. The fixed seed gives the same file contents in every run, while the process id keeps
    // concurrent runs in separate folders.
    Corpus() {
        root = fs::temp_directory_path() / ("orvo_rsync_bench_" + std::to_string(::getpid()));
        fs::create_directories(root);
        std::mt19937_64 gen(42);
        std::string bytes(kFileSize, '\0');
        auto fill = [&] {
            for (std::size_t i = 0; i < bytes.size(); i += 8) {
                auto v = gen();
                std::memcpy(bytes.data() + i, &v, std::min<std::size_t>(8, bytes.size() - i));
            }
        };
        for (const char* side : {"client", "server"}) fs::create_directories(root / side);
        for (int i = 0; i < kFiles; ++i) {
            fill();
            std::string rel = std::string(i % 2 ? "extensions" : "workflows_config") + "/d" +
                              std::to_string(i % 40) + "/f" + std::to_string(i) + ".bin";
            for (const char* side : {"client", "server"}) {
                fs::create_directories((root / side / rel).parent_path());
                std::ofstream(root / side / rel, std::ios::binary) << bytes;
            }
            // Indexes 0, 100, ... 1900 match, so 20 files differ. The replacement swaps 4,000
            // bytes for 4,000, which keeps the file size, and the next fill() overwrites the whole
            // buffer, so the run of 'x' does not leak into later files.
            if (i % 100 == 0) {  // 1% of the files change on the server
                bytes.replace(1000, 4000, std::string(4000, 'x'));
                std::ofstream(root / "server" / rel, std::ios::binary) << bytes;
            }
        }
        client.base = root / "client";
        client.dataDirectories = {"extensions", "workflows_config"};
        client.compress = false;
        // Copied only after the directories and compression are set, so the two sides differ in
        // nothing but their base folder.
        fu::Settings server = client;
        server.base = root / "server";
        basis = fu::packImage(client);
        target = fu::packImage(server);
        auto sig = fu::signImage(basis);
        signature.assign(sig.begin(), sig.end());
        delta = ourDelta();
        // rdiff takes paths, so the same bytes go to disk. Its delta and patch steps thereby read
        // our signature and our delta, and both sides work from identical input.
        write(root / "basis", basis);
        write(root / "target", target);
        write(root / "sig", signature);
        write(root / "delta", delta);
    }
    ~Corpus() { fs::remove_all(root); }

    static void write(const fs::path& p, const std::vector<char>& b) {
        std::ofstream(p, std::ios::binary).write(b.data(), static_cast<std::streamsize>(b.size()));
    }

    std::vector<char> ourDelta() const {
        std::istringstream s(std::string(signature.begin(), signature.end()));
        std::istringstream t(std::string(target.begin(), target.end()));
        std::ostringstream out;
        nuvex::orvo::rsync::delta(s, t, out);
        auto text = std::move(out).str();
        return {text.begin(), text.end()};
    }
};

// A function-local static is built once, on first use. Each benchmark calls this before its loop,
// which keeps the set-up out of the timings; the folder is removed when the program exits.
Corpus& corpus() {
    static Corpus c;
    return c;
}

// One rdiff run, overwriting its output; its wall time in seconds.
double rdiff(std::vector<std::string> args) {
    // Options have to stand before the subcommand, hence the insertion at the front.
    args.insert(args.begin(), {"rdiff", "-f"});
    return nuvex::orvo::bench::runTool(args);
}

template <class Body>
double secondsOf(Body&& body) {
    const auto start = Clock::now();
    body();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Manual timing takes its value from SetIterationTime, in seconds. For example, 200 MiB with a
// median of 0.5 s gives 400 MiB/s.
void report(benchmark::State& state, const nuvex::orvo::bench::SideBySide& sides, std::size_t bytes) {
    state.SetIterationTime(sides.oursMedian());
    state.counters["MiB/s"] = static_cast<double>(bytes) / (1 << 20) / sides.oursMedian();
    state.counters["rdiff_ms"] = sides.theirsMedian() * 1e3;
    state.counters["ratio"] = sides.ratio();
}

// A stream over a vector without a copy.
struct ViewBuf : std::streambuf {
    // setg() wants a non-const pointer, but the buffer is only read. The vector must outlive this
    // object and must not be resized meanwhile. With no underflow() override, reading past the
    // last byte gives end of file.
    explicit ViewBuf(const std::vector<char>& v) {
        char* p = const_cast<char*>(v.data());
        setg(p, p, p + v.size());
    }
    // A plain streambuf refuses to seek, so these two overrides are what make the view seekable.
    // The position just past the last byte is valid; anything beyond it, or negative, fails and
    // leaves the read pointer alone.
    pos_type seekpos(pos_type pos, std::ios_base::openmode) override {
        if (pos < 0 || pos > egptr() - eback()) return pos_type(off_type(-1));
        setg(eback(), eback() + pos, egptr());
        return pos;
    }
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode m) override {
        // Turns the offset into an absolute one: in a 100-byte view, -10 from the end becomes 90.
        // seekpos() then does the range check.
        off_type base = dir == std::ios_base::beg   ? 0
                        : dir == std::ios_base::cur ? gptr() - eback()
                                                    : egptr() - eback();
        return seekpos(pos_type(base + off), m);
    }
};

struct NullBuf : std::streambuf {
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
    // There is no put area, so single characters arrive here. not_eof() returns something other
    // than end of file for any input, which the stream takes as success.
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
};

void BM_Signature(benchmark::State& state) {
    auto& c = corpus();
    const std::string root = c.root.string();
    for (auto _ : state) {
        const auto sides = nuvex::orvo::bench::alternate(
            kSideBySideRuns,
            [&] {
                return secondsOf([&] {
                    ViewBuf in(c.basis);
                    std::istream is(&in);
                    NullBuf null;
                    std::ostream os(&null);
                    nuvex::orvo::rsync::sign(is, os);
                });
            },
            [&] {
                // Block size, strong sum length and both hashes are spelled out so that rdiff's
                // defaults do not decide them. The output has its own name because BM_Delta's
                // rdiff runs still read "sig".
                return rdiff({"-H", "blake2", "-R", "rollsum", "-b", "2048", "-S", "8", "signature",
                              root + "/basis", root + "/sig.rdiff"});
            });
        report(state, sides, c.basis.size());
    }
}

void BM_Delta(benchmark::State& state) {
    auto& c = corpus();
    const std::string root = c.root.string();
    for (auto _ : state) {
        const auto sides = nuvex::orvo::bench::alternate(
            kSideBySideRuns,
            [&] {
                return secondsOf([&] {
                    ViewBuf s(c.signature), t(c.target);
                    std::istream ss(&s), ts(&t);
                    NullBuf null;
                    std::ostream os(&null);
                    nuvex::orvo::rsync::delta(ss, ts, os);
                });
            },
            [&] {
                return rdiff({"delta", root + "/sig", root + "/target", root + "/delta.rdiff"});
            });
        report(state, sides, c.target.size());
    }
    state.counters["delta_bytes"] = static_cast<double>(c.delta.size());
    // Left behind by the last rdiff run above, so this can only be read after the loop.
    state.counters["rdiff_delta_bytes"] = static_cast<double>(fs::file_size(c.root / "delta.rdiff"));
}

void BM_Patch(benchmark::State& state) {
    auto& c = corpus();
    const std::string root = c.root.string();
    for (auto _ : state) {
        const auto sides = nuvex::orvo::bench::alternate(
            kSideBySideRuns,
            [&] {
                return secondsOf([&] {
                    ViewBuf d(c.delta), b(c.basis);
                    std::istream ds(&d), bs(&b);
                    NullBuf null;
                    std::ostream os(&null);
                    nuvex::orvo::rsync::applyPatch(ds, bs, os);
                });
            },
            [&] {
                return rdiff({"patch", root + "/basis", root + "/delta", root + "/patched.rdiff"});
            });
        // Throughput counts the rebuilt image, not the much smaller delta that is read.
        report(state, sides, c.target.size());
    }
}

// Pack, sign, patch and unpack into the side folders, as one update round.
void BM_ClientRound(benchmark::State& state) {
    auto& c = corpus();
    for (auto _ : state) {
        auto basis = fu::packImage(c.client);
        benchmark::DoNotOptimize(fu::signImage(basis));
        bool hasEntries = false;
        // The prepared delta fits only the image it was computed from, so every round must pack
        // the same client contents again. A failed patch ends the program rather than yielding a
        // time.
        if (!fu::applyDelta(c.client, basis, c.delta, hasEntries)) std::abort();
        state.PauseTiming();
        // Runs between rounds with the clock stopped, so its cost stays out of the result.
        fu::repair(c.client);
        state.ResumeTiming();
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in KiB. It is the peak since the process started, so it includes the
    // corpus vectors and any benchmark that ran earlier, but not the rdiff child processes.
    state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// One iteration is enough for a step, as alternate() already repeats each side kSideBySideRuns
// times inside it.
BENCHMARK(BM_Signature)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_Delta)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_Patch)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_ClientRound)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
