// Signing and verifying a detached CMS signature over a 256 MiB file with the
// crypto library, side by side with the openssl command and the GOST engine
// on the same file and key: `openssl cms -sign -binary -stream` and
// `openssl cms -verify -binary -content`. Each row runs the library and
// openssl the same number of times, in turn, and reports medians: the row's
// time and MiB/s are the library's, "openssl_ms" openssl's, "ratio" the
// library's over openssl's. "peak_MiB" is this process's peak resident
// memory and "openssl_peak_MiB" the child's; the library's peak must stay
// flat, far below the file's size.
//
// A key, a self-signed GOST 2012-256 certificate, a key container and the
// file are made in a temporary folder at start and removed at exit.
#include "side_by_side.h"

#include "crypto/certificate.h"
#include "crypto/cms_parser.h"
#include "crypto/cms_sign.h"
#include "crypto/data_source.h"
#include "crypto/private_key.h"
#include "crypto/provider.h"
#include "softcsp/containers.h"
#include "utils/exception.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace nuvex::orvo;

constexpr std::size_t kFileSize = 256u << 20;
constexpr std::size_t kChunk = 1u << 20;
// The runs of each side of a row, in turn with the other's.
constexpr int kSideBySideRuns = 3;

struct ChildResult {
    double seconds = 0;
    double peakMiB = 0;
};

// Runs a command line through /bin/sh, returning its wall time and, when
// GNU time is installed, the command's peak resident memory (a child's own
// rusage would start from this process's peak, which it inherits at spawn).
ChildResult runChild(const std::string& command, const fs::path& rssFile = {}) {
    std::string line = command;
    bool measure = !rssFile.empty() && fs::exists("/usr/bin/time");
    if (measure) line = "/usr/bin/time -f %M -o " + rssFile.string() + " " + command;
    const char* argv[] = {"/bin/sh", "-c", line.c_str(), nullptr};
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
        throw std::runtime_error("cannot start: " + command);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("failed: " + command);
    ChildResult result;
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (measure) {
        std::ifstream in(rssFile);
        long kib = 0;
        in >> kib;
        result.peakMiB = kib / 1024.0;
    }
    return result;
}

double peakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

struct Corpus {
    fs::path dir;
    fs::path file, key, cert, ourSignature, opensslSignature;
    crypto::ProviderPtr provider;
    crypto::PrivateKeyPtr privateKey;

    Corpus() {
        dir = fs::temp_directory_path() / ("orvo_cms_bench_" + std::to_string(getpid()));
        fs::create_directories(dir);
        ::setenv("SOFTCSP_ROOT", (dir / "softcsp").c_str(), 1);
        file = dir / "content.bin";
        key = dir / "signer.key";
        cert = dir / "signer.pem";
        ourSignature = dir / "ours.p7s";
        opensslSignature = dir / "openssl.p7s";
        runChild("openssl genpkey -engine gost -algorithm gost2012_256 -pkeyopt paramset:A -out " +
                 key.string() + " 2>/dev/null");
        runChild("openssl req -engine gost -new -x509 -days 30 -subj /CN=bench -key " + key.string() +
                 " -out " + cert.string() + " 2>/dev/null");
        std::ifstream certIn(cert, std::ios::binary), keyIn(key, std::ios::binary);
        softcsp::ContainerImport request;
        request.name = "bench";
        request.certificate.assign(std::istreambuf_iterator<char>(certIn), {});
        request.privateKey.assign(std::istreambuf_iterator<char>(keyIn), {});
        softcsp::importContainer(request);

        std::mt19937_64 random(7);
        std::vector<char> block(kChunk);
        std::ofstream out(file, std::ios::binary);
        for (std::size_t written = 0; written < kFileSize; written += block.size()) {
            for (std::size_t i = 0; i < block.size(); i += 8) {
                auto value = random();
                std::memcpy(block.data() + i, &value, 8);
            }
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
        out.close();

        provider = crypto::CapiProvider::create();
        auto der = softcsp::findContainer("bench")->certificate;
        auto certificate = crypto::createCapiCert(der);
        certificate->setPrivateKeyInfo("bench", "", 2, 1);
        privateKey = provider->getPrivateKey(certificate, nullptr, 0);
    }
    ~Corpus() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

Corpus& corpus() {
    static Corpus c;
    return c;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void report(benchmark::State& state, const bench::SideBySide& sides,
            const std::vector<double>& opensslPeaks) {
    state.SetIterationTime(sides.oursMedian());
    state.counters["openssl_ms"] = sides.theirsMedian() * 1e3;
    state.counters["ratio"] = sides.ratio();
    state.counters["peak_MiB"] = peakMiB();
    state.counters["openssl_peak_MiB"] = bench::median(opensslPeaks);
}

double librarySign(Corpus& c) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<char> signature;
    crypto::cms::SignOptions options;
    options.detached = true;
    options.chunkSize = kChunk;
    crypto::cms::sign(c.privateKey->clone(), crypto::DataSource(c.file), std::ref(signature), options);
    std::ofstream(c.ourSignature, std::ios::binary).write(signature.data(), signature.size());
    return secondsSince(start);
}

// With -stream openssl writes the content into the message even though it
// signs detached by default, so the second row without -stream is the
// detached peer. It does not hold the file either: it digests the content as
// it reads it (about 7 MiB peak on a 100 MiB file, as with -stream).
void BM_SignDetached(benchmark::State& state) {
    Corpus& c = corpus();
    std::vector<double> peaks;
    std::string stream = state.range(0) ? "-stream " : "";
    for (auto _ : state) {
        const auto sides = bench::alternate(
            kSideBySideRuns, [&] { return librarySign(c); },
            [&] {
                auto result = runChild(
                    "openssl cms -engine gost -sign -binary " + stream + "-md md_gost12_256 -cades -signer " +
                        c.cert.string() + " -inkey " + c.key.string() + " -in " + c.file.string() +
                        " -outform DER -out " + c.opensslSignature.string() + " 2>/dev/null",
                    c.dir / "rss");
                peaks.push_back(result.peakMiB);
                return result.seconds;
            });
        report(state, sides, peaks);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

// Both sides verify the library's detached signature.
void BM_VerifyDetached(benchmark::State& state) {
    Corpus& c = corpus();
    if (!fs::exists(c.ourSignature)) librarySign(c);
    std::vector<double> peaks;
    std::string error;
    for (auto _ : state) {
        const auto sides = bench::alternate(
            kSideBySideRuns,
            [&] {
                const auto start = std::chrono::steady_clock::now();
                try {
                    crypto::CmsParser parser(c.provider);
                    parser.parse(crypto::DataSource(c.ourSignature));
                    parser.updateContent(crypto::DataSource(c.file));
                    if (!parser.verifySigner().ok) error = "the signature does not verify";
                } catch (const Exception& e) {
                    const std::string* details = errorInfo<TagErrorDetails>(e);
                    error =
                        std::string(e.what()) + " " + (details ? *details : "") + " at " + throwFunction(e);
                }
                return secondsSince(start);
            },
            [&] {
                auto result = runChild("openssl cms -engine gost -verify -binary -noverify -inform DER -in " +
                                           c.ourSignature.string() + " -content " + c.file.string() +
                                           " -out /dev/null 2>/dev/null",
                                       c.dir / "rss");
                peaks.push_back(result.peakMiB);
                return result.seconds;
            });
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            break;
        }
        report(state, sides, peaks);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

}  // namespace

BENCHMARK(BM_SignDetached)
    ->ArgName("stream")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseManualTime();
BENCHMARK(BM_VerifyDetached)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
