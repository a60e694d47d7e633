// The QML ZIP types on the 200 MiB corpus, timed from the call to the
// callback as QML sees them, side by side with Info-ZIP and with packcore
// called directly:
//   unzipFromFileAsync into a folder   beside unzip -q -o -d and packcore's unzipToPath
//   unzipAsync into memory             beside unzip -p and packcore's readFileContent
//   zipDir into a file                 beside zip -q -r -6 and packcore's Zipper
// Each row runs the QML type and one peer the same number of times, in turn,
// and reports medians in MiB/s of uncompressed data: "qml_MiB/s" the QML
// type's, "MiB/s" the peer's, and "ratio" the QML type's speed divided by
// the peer's.
#include "side_by_side.h"
#include "zip_corpus.h"

#include "packcore/unzipper.h"
#include "packcore/zipper.h"
#include "packkit/unzipper.h"
#include "packkit/zipper.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QJSEngine>
#include <functional>
#include <sstream>

namespace {

using namespace nuvex::orvo::bench;
namespace packkit = nuvex::orvo::client::packkit;
namespace zip = nuvex::orvo::zip;

// The runs of each side of a row, in turn with the other's.
constexpr int kSideBySideRuns = 3;

// A JavaScript callback and a loop that waits for it, as the QML engine's
// thread does.
class Callback {
public:
    Callback() { function_ = engine_.evaluate(QStringLiteral("(function(r) { calls++; last = r; })")); }
    QJSValue function() {
        engine_.globalObject().setProperty(QStringLiteral("calls"), 0);
        return function_;
    }
    void wait() {
        while (engine_.globalObject().property(QStringLiteral("calls")).toInt() == 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const QJSValue last = engine_.globalObject().property(QStringLiteral("last"));
        if (last.isObject() && last.hasProperty(QStringLiteral("error")))
            throw std::runtime_error(last.property(QStringLiteral("error"))
                                         .property(QStringLiteral("message"))
                                         .toString()
                                         .toStdString());
    }
    // Drops the last outcome; the engine frees it later, as QML's would.
    void release() {
        engine_.globalObject().setProperty(QStringLiteral("last"), QJSValue());
        engine_.collectGarbage();
    }

private:
    QJSEngine engine_;
    QJSValue function_;
};

QString text(const fs::path& path) {
    return QString::fromStdString(path.string());
}

fs::path archive() {
    static const fs::path path = [] {
        const fs::path out = Corpus::get().work() / "packkit.zip";
        Callback done;
        packkit::Zipper zipper;
        zipper.zipDir(text(Corpus::get().folder()), text(out), {}, done.function());
        done.wait();
        return out;
    }();
    return path;
}

template <class Body>
double secondsOf(Body& body) {
    const auto start = Clock::now();
    body();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The QML side of a row: its call and the wait for its callback.
struct Qml {
    Callback done;
    std::function<void(const QJSValue&)> call;
};

template <class Peer>
void compare(benchmark::State& state, Qml& qml, Peer peer) {
    const double mib = static_cast<double>(Corpus::get().bytes()) / (1 << 20);
    for (auto _ : state) {
        const auto sides = nuvex::orvo::bench::alternate(
            kSideBySideRuns,
            [&] {
                qml.done.release();
                auto body = [&] {
                    qml.call(qml.done.function());
                    qml.done.wait();
                };
                return secondsOf(body);
            },
            [&] { return secondsOf(peer); });
        state.SetIterationTime(sides.theirsMedian());
        state.counters["qml_MiB/s"] = mib / sides.oursMedian();
        state.counters["MiB/s"] = mib / sides.theirsMedian();
        state.counters["ratio"] = 1 / sides.ratio();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(Corpus::get().bytes()) * state.iterations());
}

// unzipFromFileAsync into a folder.
void extract(benchmark::State& state, const std::function<void(const fs::path&, const fs::path&)>& peer,
             const char* peerFolder) {
    const fs::path zipPath = archive(), out = Corpus::get().work() / "qml-out";
    const fs::path peerOut = Corpus::get().work() / peerFolder;
    packkit::Unzipper unzipper;
    Qml qml;
    qml.call = [&](const QJSValue& callback) {
        unzipper.unzipFromFileAsync(text(zipPath), text(out), callback);
    };
    compare(state, qml, [&] { peer(zipPath, peerOut); });
}

void BM_Extract_unzip_d(benchmark::State& state) {
    extract(
        state,
        [](const fs::path& zipPath, const fs::path& out) {
            runTool({"unzip", "-q", "-o", "-d", out.string(), zipPath.string()}, Corpus::get().work());
        },
        "unzip-out");
}

void BM_Extract_packcore(benchmark::State& state) {
    extract(
        state,
        [](const fs::path& zipPath, const fs::path& out) {
            zip::Unzipper(zipPath, zip::CyrillicEncoding::Oem).unzipToPath(out);
        },
        "packcore-out");
}

// unzipAsync into memory.
template <class Peer>
void memory(benchmark::State& state, Peer peer) {
    std::ifstream in(archive(), std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    const QByteArray qbytes = QByteArray::fromStdString(bytes);
    packkit::Unzipper unzipper;
    Qml qml;
    qml.call = [&](const QJSValue& callback) { unzipper.unzipAsync(qbytes, {}, callback); };
    compare(state, qml, [&] { peer(bytes); });
}

void BM_Memory_unzip_p(benchmark::State& state) {
    memory(state, [](const std::string&) {
        runTool({"unzip", "-p", archive().string()}, Corpus::get().work());
    });
}

void BM_Memory_packcore(benchmark::State& state) {
    memory(state, [](const std::string& bytes) {
        std::istringstream stream(bytes);
        zip::Unzipper unzipper(stream, zip::CyrillicEncoding::Oem);
        for (const auto& name : unzipper.getFileNames()) {
            std::ostringstream out;
            unzipper.readFileContent(name, out);
            benchmark::DoNotOptimize(out.str().size());
        }
    });
}

// zipDir into a file.
template <class Peer>
void pack(benchmark::State& state, Peer peer) {
    const fs::path out = Corpus::get().work() / "zipdir.zip";
    packkit::Zipper zipper;
    Qml qml;
    qml.call = [&](const QJSValue& callback) {
        zipper.zipDir(text(Corpus::get().folder()), text(out), {}, callback);
    };
    compare(state, qml, peer);
}

void BM_Pack_zip6(benchmark::State& state) {
    const fs::path out = Corpus::get().work() / "infozip.zip";
    pack(state, [&] {
        fs::remove(out);
        runTool({"zip", "-q", "-r", "-6", out.string(), "."}, Corpus::get().folder());
    });
}

void BM_Pack_packcore(benchmark::State& state) {
    const fs::path out = Corpus::get().work() / "direct.zip";
    pack(state, [&] {
        std::ofstream file(out, std::ios::binary | std::ios::trunc);
        zip::Zipper zipper(file, zip::ZipType::Zip, true);
        for (const auto& name : Corpus::get().files()) {
            std::ifstream in(Corpus::get().folder() / name, std::ios::binary);
            zipper.addFile(name, in, true, true);
        }
        zipper.finish();
    });
}

BENCHMARK(BM_Extract_unzip_d)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Extract_packcore)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memory_unzip_p)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memory_packcore)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pack_zip6)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pack_packcore)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
