// The crypto actions' work: "hash_gost" (GOST R 34.11-2012 256 through the
// environment's provider) over 64 MiB and 1 KiB buffers beside `gost12sum`
// on the same bytes, and "smev3_signature" on a 100 KiB envelope (parent
// lookup, the signing certificate's check without the chain, signing; the
// journal write left out); and the signing certificate's check with the
// chain, cold (a store file touched before each, so that the stores are
// read and the chain checked again, as every signing did before the chain
// engine kept its verdicts) and kept.
//
// The gost12sum rows time the tool as a process reading the file, so at
// 1 KiB they measure mostly its start; "ratio" on the 64 MiB row is the
// action's time divided by the tool's (the goal is below 1.5): both run
// seven times, in turn, and the row reports their medians.
//
// Keys come from the test PKI of the build folder, imported into a
// temporary provider root.
#include "run_tool.h"
#include "side_by_side.h"

#include "crypto/certificate.h"
#include "crypto/private_key.h"
#include "crypto/provider.h"
#include "softcsp/containers.h"
#include "softcsp/store.h"
#include "softcsp/testing/test_pki.h"
#include "workflow/crypto_actions.h"
#include "workflow/environment.h"
#include "xml_document/document.h"
#include "xml_document/global_initializer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// The runs of each side of a side-by-side row, in turn with the other's.
constexpr int kSideBySideRuns = 7;

using namespace nuvex::orvo;
using Clock = std::chrono::steady_clock;
namespace actions = workflow::crypto_actions;

constexpr char kSmevNs[] = "urn://x-artefacts-smev-gov-ru/services/message-exchange/types/1.1";

struct Setup {
    static Setup& get() {
        static Setup setup;
        return setup;
    }

    // Before anything parses or signs XML.
    xml::DocumentFactory::GlobalInitializer libraries;

    Setup() {
        softcsp::ContainerImport request;
        request.name = "bench-user256";
        request.certificate = softcsp::testing::pkiFile("user256.pem");
        request.privateKey = softcsp::testing::pkiFile("user256.key");
        request.pin = "1234";
        softcsp::importContainer(request);
        environment.setCryptoProvider(crypto::CapiProvider::create());
        environment.setCertificateChainCheck(false);
        // The test PKI's root and intermediate with their CRLs, for the
        // check with the chain.
        softcsp::addStoreItem("ROOT", softcsp::StoreItem::Certificate, softcsp::testing::pkiFile("root.cer"));
        softcsp::addStoreItem("ROOT", softcsp::StoreItem::Crl, softcsp::testing::pkiFile("root.crl"));
        softcsp::addStoreItem("CA", softcsp::StoreItem::Certificate, softcsp::testing::pkiFile("ca.cer"));
        softcsp::addStoreItem("CA", softcsp::StoreItem::Crl, softcsp::testing::pkiFile("ca.crl"));
        chained.setCryptoProvider(crypto::CapiProvider::create());
        chained.setCertificateChainCheck(true);
    }

    crypto::PrivateKeyPtr key() {
        auto cert = crypto::createCapiCert(softcsp::testing::pkiFile("user256.cer"));
        cert->setPrivateKeyInfo("bench-user256", "Tarvik Cryptographic Service Provider", 2, 1);
        return environment.cryptoProvider()->getPrivateKey(cert, "1234", 4);
    }

    const std::vector<char>& buffer(std::size_t size) {
        auto& data = buffers[size];
        if (data.empty()) {
            data.resize(size);
            std::uint32_t x = 2463534242u;
            for (auto& c : data) {
                x ^= x << 13;
                x ^= x >> 17;
                x ^= x << 5;
                c = static_cast<char>(x);
            }
            softcsp::testing::writeBinary(file(size), data);
        }
        return data;
    }
    std::string file(std::size_t size) { return (root.path() / ("data-" + std::to_string(size))).string(); }

    std::string envelope(std::size_t size) {
        std::string text = std::string("<ns:SendRequestRequest xmlns:ns=\"") + kSmevNs +
                           "\"><ns:SenderProvidedRequestData Id=\"SIGNED_BY_CONSUMER\"><r:Records "
                           "xmlns:r=\"urn:records\">";
        for (int i = 0; text.size() < size; ++i)
            text += "<r:Record n=\"" + std::to_string(i) + "\"><r:Name>Общество &quot;Ромашка&quot; " +
                    std::to_string(i) + "</r:Name><r:Sum>" + std::to_string(i * 37 % 100000) +
                    ".00</r:Sum></r:Record>\n";
        return text +
               "</r:Records></ns:SenderProvidedRequestData><ns:CallerInformationSystemSignature/>"
               "</ns:SendRequestRequest>";
    }

    softcsp::testing::ScopedRoot root;
    workflow::Environment environment;
    workflow::Environment chained;
    std::map<std::size_t, std::vector<char>> buffers;
};

void BM_HashGost(benchmark::State& state) {
    auto& setup = Setup::get();
    const auto& data = setup.buffer(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(actions::hashGost(setup.environment, data, std::string()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

double runGost12sum(const std::string& file) {
    try {
        return nuvex::orvo::bench::runTool({"gost12sum", file});
    } catch (const std::runtime_error&) {
        return -1;
    }
}

// The action and the tool in turn, kSideBySideRuns times each; medians.
void BM_Gost12sum(benchmark::State& state) {
    auto& setup = Setup::get();
    const auto size = static_cast<std::size_t>(state.range(0));
    const auto& data = setup.buffer(size);
    const std::string file = setup.file(size);
    for (auto _ : state) {
        bool failed = false;
        const auto sides = nuvex::orvo::bench::alternate(
            kSideBySideRuns,
            [&] {
                auto start = Clock::now();
                benchmark::DoNotOptimize(actions::hashGost(setup.environment, data, std::string()));
                return std::chrono::duration<double>(Clock::now() - start).count();
            },
            [&] {
                const double seconds = runGost12sum(file);
                failed = failed || seconds < 0;
                return seconds;
            });
        if (failed) {
            state.SkipWithError("gost12sum failed (package gostsum)");
            break;
        }
        state.SetIterationTime(sides.theirsMedian());
        state.counters["action_ms"] = sides.oursMedian() * 1e3;
        state.counters["ratio"] = sides.ratio();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void BM_Smev3Signature(benchmark::State& state) {
    auto& setup = Setup::get();
    const std::string text = setup.envelope(static_cast<std::size_t>(state.range(0)) * 1024);
    abstract_workflow::ExecutionContextBase context;  // no coroutine: everything in place
    for (auto _ : state) {
        state.PauseTiming();
        auto document = std::make_shared<xml::Document>(text.data(), text.size());
        auto key = setup.key();
        state.ResumeTiming();
        std::string parent;
        auto job = actions::prepareSmev3(document, "SIGNED_BY_CONSUMER", kSmevNs,
                                         "CallerInformationSystemSignature", nullptr, parent);
        actions::checkSigningCertificate(context, setup.environment, key->certificate());
        actions::signXml(context, setup.environment, job, std::move(key));
        benchmark::DoNotOptimize(document);
    }
    state.SetItemsProcessed(state.iterations());
}

// Arg 0: cold; 1: kept.
void BM_SigningCertificateCheck(benchmark::State& state) {
    auto& setup = Setup::get();
    const bool kept = state.range(0) != 0;
    auto certificate = setup.key()->certificate();
    abstract_workflow::ExecutionContextBase context;  // no coroutine: in place
    std::filesystem::path crl;
    for (const auto& entry : std::filesystem::directory_iterator(setup.root.path() / "stores" / "CA"))
        if (entry.path().extension() == ".crl") crl = entry.path();
    auto touched = std::filesystem::last_write_time(crl);
    for (auto _ : state) {
        if (!kept) {
            state.PauseTiming();
            touched += std::chrono::seconds(1);
            std::filesystem::last_write_time(crl, touched);
            state.ResumeTiming();
        }
        actions::checkSigningCertificate(context, setup.chained, certificate);
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_HashGost)->Arg(1024)->Arg(64 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gost12sum)
    ->Arg(1024)
    ->Arg(64 << 20)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Smev3Signature)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SigningCertificateCheck)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
