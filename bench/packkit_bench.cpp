// The QML ZIP types on the 200 MiB corpus, timed from the call to the
// callback as QML sees them, side by side with Info-ZIP and with packcore
// called directly:
//   unzipFromFileAsync into a folder   beside unzip -q -o -d and packcore's unzipToPath
//   unzipAsync into memory             beside unzip -p and packcore's readFileContent
//   zipDir into a file                 beside zip -q -r -6 and packcore's Zipper
// Every row reports MiB/s of uncompressed data; the Info-ZIP and packcore
// rows add "ratio", the QML type's speed divided by theirs.
#include "zip_corpus.h"

#include "packcore/unzipper.h"
#include "packcore/zipper.h"
#include "packkit/unzipper.h"
#include "packkit/zipper.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QJSEngine>
#include <map>
#include <sstream>

namespace {

using namespace nuvex::orvo::bench;
namespace packkit = nuvex::orvo::client::packkit;
namespace zip = nuvex::orvo::zip;

std::map<std::string, double>& qmlRates() {
    static std::map<std::string, double> rates;
    return rates;
}

void report(benchmark::State& state, double seconds, const char* row, bool ours) {
    const double mib = static_cast<double>(Corpus::get().bytes()) / (1 << 20);
    const double rate = mib * static_cast<double>(state.iterations()) / seconds;
    state.counters["MiB/s"] = rate;
    state.SetBytesProcessed(static_cast<std::int64_t>(Corpus::get().bytes()) * state.iterations());
    if (ours) {
        qmlRates()[row] = rate;
    } else {
        state.counters["ratio"] = qmlRates()[row] / rate;
    }
}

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
void timed(benchmark::State& state, const char* row, bool ours, Body body, Callback* done = nullptr) {
    double total = 0;
    for (auto _ : state) {
        if (done) done->release();
        const auto start = Clock::now();
        body();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        total += seconds;
    }
    report(state, total, row, ours);
}

void BM_UnzipFromFileAsync(benchmark::State& state) {
    const fs::path zipPath = archive(), out = Corpus::get().work() / "qml-out";
    Callback done;
    packkit::Unzipper unzipper;
    timed(
        state, "extract", true,
        [&] {
            unzipper.unzipFromFileAsync(text(zipPath), text(out), done.function());
            done.wait();
        },
        &done);
}

void BM_Extract_unzip_d(benchmark::State& state) {
    const fs::path zipPath = archive(), out = Corpus::get().work() / "unzip-out";
    timed(state, "extract", false, [&] {
        runTool({"unzip", "-q", "-o", "-d", out.string(), zipPath.string()}, Corpus::get().work());
    });
}

void BM_Extract_packcore(benchmark::State& state) {
    const fs::path zipPath = archive(), out = Corpus::get().work() / "packcore-out";
    timed(state, "extract", false,
          [&] { zip::Unzipper(zipPath, zip::CyrillicEncoding::Oem).unzipToPath(out); });
}

void BM_UnzipAsync(benchmark::State& state) {
    std::ifstream in(archive(), std::ios::binary);
    const QByteArray bytes = QByteArray::fromStdString(std::string(std::istreambuf_iterator<char>(in), {}));
    Callback done;
    packkit::Unzipper unzipper;
    timed(
        state, "memory", true,
        [&] {
            unzipper.unzipAsync(bytes, {}, done.function());
            done.wait();
        },
        &done);
}

void BM_Memory_unzip_p(benchmark::State& state) {
    timed(state, "memory", false, [&] {
        runTool({"unzip", "-p", archive().string()}, Corpus::get().work());
    });
}

void BM_Memory_packcore(benchmark::State& state) {
    std::ifstream in(archive(), std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    timed(state, "memory", false, [&] {
        std::istringstream stream(bytes);
        zip::Unzipper unzipper(stream, zip::CyrillicEncoding::Oem);
        for (const auto& name : unzipper.getFileNames()) {
            std::ostringstream out;
            unzipper.readFileContent(name, out);
            benchmark::DoNotOptimize(out.str().size());
        }
    });
}

void BM_ZipDir(benchmark::State& state) {
    const fs::path out = Corpus::get().work() / "zipdir.zip";
    Callback done;
    packkit::Zipper zipper;
    timed(
        state, "pack", true,
        [&] {
            zipper.zipDir(text(Corpus::get().folder()), text(out), {}, done.function());
            done.wait();
        },
        &done);
}

void BM_Pack_zip6(benchmark::State& state) {
    const fs::path out = Corpus::get().work() / "infozip.zip";
    timed(state, "pack", false, [&] {
        fs::remove(out);
        runTool({"zip", "-q", "-r", "-6", out.string(), "."}, Corpus::get().folder());
    });
}

void BM_Pack_packcore(benchmark::State& state) {
    const fs::path out = Corpus::get().work() / "direct.zip";
    timed(state, "pack", false, [&] {
        std::ofstream file(out, std::ios::binary | std::ios::trunc);
        zip::Zipper zipper(file, zip::ZipType::Zip, true);
        for (const auto& name : Corpus::get().files()) {
            std::ifstream in(Corpus::get().folder() / name, std::ios::binary);
            zipper.addFile(name, in, true, true);
        }
        zipper.finish();
    });
}

// Each peer row follows the QML row it is compared with.
BENCHMARK(BM_UnzipFromFileAsync)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Extract_unzip_d)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Extract_packcore)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnzipAsync)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memory_unzip_p)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memory_packcore)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZipDir)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pack_zip6)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pack_packcore)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
