// XML signatures of SOAP messages of 1 MiB and 20 MiB: signing and checking
// an SMEV 3 signature (exclusive canonicalisation and the SMEV transform,
// GOST R 34.10-2012 256), and exclusive canonicalisation side by side with
// `xmllint --exc-c14n` on the same comment-free file.
//
// The signing and checking rows report "s_per_MiB" (seconds per MiB of
// message; "33m" is 33 ms), the document parse left out.
//
// BM_SignSmev3File signs as a whole operation, file to signed file: read,
// parse, sign the "#data" reference (exclusive canonicalisation and the SMEV
// transform), place ds:Signature in ns:Signature, print and replace the
// output file. Beside it, timed in the same row, "the limit": the least a
// signature needs from the document (read, parse, the SMEV canonical form
// of the referenced element, its GOST R 34.11-2012 hash); that hash is
// checked against the signed file's digest value first. "ms_per_MiB" is the
// operation's, "limit_ms_per_MiB" the limit's, "ratio" the first over the
// second. The limit runs its steps one after another; the operation hashes
// on a thread of its own beside the SMEV walk, so it may come in under it.
//
// The xmllint row
// times the same whole operation on both sides: the tool reads the file,
// parses, canonicalises and writes to /dev/null as a process; the engine
// does the same in this process (best of three). "ratio" is the engine's
// time divided by the tool's: below 1 the engine is faster. Both outputs are
// compared first. "rss_ratio" is the peak resident size of the engine's
// operation run as a process of its own (this program started again with
// ORVO_BENCH_EXC_C14N naming the file) over the tool's.
//
// Keys come from the test PKI of the build folder, imported into a
// temporary provider root; messages are generated at start.
#include "run_tool.h"
#include "smev_canonicalization.h"

#include "crypto/certificate.h"
#include "crypto/data_source.h"
#include "crypto/hash.h"
#include "crypto/private_key.h"
#include "crypto/provider.h"
#include "softcsp/containers.h"
#include "softcsp/testing/test_pki.h"
#include "utils/base64.h"
#include "utils/file.h"
#include "xml_crypto/sign.h"
#include "xml_document/document.h"
#include "xml_document/global_initializer.h"
#include "xmldsig/canonicalizer.h"
#include "xmldsig/constants.h"
#include "xmldsig/xml_signature.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <xercesc/dom/DOM.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

using namespace nuvex::orvo;
using Clock = std::chrono::steady_clock;

struct Setup {
    static Setup& get() {
        static Setup setup;
        return setup;
    }

    std::shared_ptr<xml::Document> parse(const std::string& text) {
        return std::make_shared<xml::Document>(text.data(), text.size());
    }

    crypto::PrivateKeyPtr key() {
        auto cert = crypto::createCapiCert(softcsp::testing::pkiFile("user256.cer"));
        cert->setPrivateKeyInfo("bench-user256", "Tarvik Cryptographic Service Provider", 2, 1);
        return provider->getPrivateKey(cert, "1234", 4);
    }

    // A SOAP message of about `size` bytes, written to a file as well.
    const std::string& message(std::size_t size) {
        auto& text = messages[size];
        if (!text.empty()) return text;
        text =
            "<soap:Envelope "
            "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Header/><soap:Body>"
            "<ns:SendRequest xmlns:ns=\"urn://x-artefacts-smev-gov-ru/services/message-exchange/types/1.1\">"
            "<ns:SenderProvidedRequestData Id=\"data\"><r:Records xmlns:r=\"urn:records\">";
        for (int i = 0; text.size() < size; ++i) {
            text +=
                "<r:Record n=\"" + std::to_string(i) +
                "\" kind=\"payment\"><r:Name>Общество с ограниченной ответственностью &quot;Ромашка&quot; " +
                std::to_string(i) + "</r:Name><r:Sum>" + std::to_string(i * 37 % 100000) +
                ".00</r:Sum><r:Note>a &lt; b &amp;&amp; c &gt; d</r:Note></r:Record>\n";
        }
        text +=
            "</r:Records></ns:SenderProvidedRequestData><ns:Signature/></ns:SendRequest></soap:Body>"
            "</soap:Envelope>";
        std::ofstream(root.path() / ("message-" + std::to_string(size) + ".xml"), std::ios::binary) << text;
        return text;
    }

    std::string file(std::size_t size) {
        message(size);
        return (root.path() / ("message-" + std::to_string(size) + ".xml")).string();
    }

    xmldsig::XmlSignatureParams params() {
        xmldsig::XmlSignatureParams p;
        p.canonicalizationMethod = xmldsig::kExclusiveC14nUriW;
        xmldsig::XmlSignatureReference reference;
        reference.uri = u"#data";
        reference.transforms = {xmldsig::kExclusiveC14nUriW, xmldsig::kSmevTransformUriW};
        p.references.push_back(reference);
        return p;
    }

    // Signs a fresh copy of the message and returns the signed text.
    std::string signedMessage(std::size_t size) {
        auto& text = signedMessages[size];
        if (!text.empty()) return text;
        auto document = parse(message(size));
        xmldsig::XmlSignature signature(document->dom());
        auto* element = signature.sign(key(), params());
        document->dom()
            ->getElementsByTagNameNS(u"urn://x-artefacts-smev-gov-ru/services/message-exchange/types/1.1",
                                     u"Signature")
            ->item(0)
            ->appendChild(element);
        auto bytes = document->toBytes(0, false);
        text.assign(bytes.begin(), bytes.end());
        return text;
    }

    xml::DocumentFactory::GlobalInitializer libraries;
    softcsp::testing::ScopedRoot root;
    crypto::ProviderPtr provider;
    std::map<std::size_t, std::string> messages;
    std::map<std::size_t, std::string> signedMessages;

private:
    Setup() {
        softcsp::ContainerImport request;
        request.name = "bench-user256";
        request.certificate = softcsp::testing::pkiFile("user256.pem");
        request.privateKey = softcsp::testing::pkiFile("user256.key");
        request.pin = "1234";
        softcsp::importContainer(request);
        provider = crypto::CapiProvider::create();
    }
};

constexpr std::size_t kMiB = 1024 * 1024;
constexpr char kSmevNamespace[] = "urn://x-artefacts-smev-gov-ru/services/message-exchange/types/1.1";

// Seconds of one iteration per MiB of a message of `size` bytes.
benchmark::Counter perMiB(std::size_t size) {
    return benchmark::Counter(static_cast<double>(size) / kMiB,
                              benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_SignSmev3(benchmark::State& state) {
    auto& setup = Setup::get();
    const std::size_t size = state.range(0) * kMiB;
    const std::string& text = setup.message(size);
    for (auto _ : state) {
        state.PauseTiming();
        auto document = setup.parse(text);
        auto key = setup.key();
        state.ResumeTiming();
        xmldsig::XmlSignature signature(document->dom());
        benchmark::DoNotOptimize(signature.sign(std::move(key), setup.params()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["s_per_MiB"] = perMiB(text.size());
}

void BM_VerifySmev3(benchmark::State& state) {
    auto& setup = Setup::get();
    const std::string text = setup.signedMessage(state.range(0) * kMiB);
    for (auto _ : state) {
        state.PauseTiming();
        auto document = setup.parse(text);
        auto* element = static_cast<xercesc::DOMElement*>(
            document->dom()->getElementsByTagNameNS(xmldsig::kDsigNamespace, u"Signature")->item(0));
        state.ResumeTiming();
        xmldsig::XmlSignature signature(document->dom());
        auto result = signature.verify(setup.provider, element);
        if (!result.valid || !result.references.at(0).valid) state.SkipWithError("signature does not verify");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["s_per_MiB"] = perMiB(text.size());
}

// The engine's exclusive canonicalisation of a whole document, into a sink.
std::size_t exclusiveC14n(const xercesc::DOMDocument* document) {
    xmldsig::C14nParams params;
    params.method = xmldsig::C14nMethod::Exclusive;
    xmldsig::Canonicalizer canonicalizer(document, params);
    std::string chunk;
    std::size_t total = 0;
    while (canonicalizer.read(chunk, 1u << 16)) {
        total += chunk.size();
        chunk.clear();
    }
    return total;
}

void BM_ExcC14n(benchmark::State& state) {
    auto& setup = Setup::get();
    const std::string& text = setup.message(state.range(0) * kMiB);
    auto document = setup.parse(text);
    std::size_t total = 0;
    for (auto _ : state) total = exclusiveC14n(document->dom());
    state.counters["out_bytes"] = static_cast<double>(total);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

double runXmllint(const std::string& file) {
    try {
        return nuvex::orvo::bench::runTool({"xmllint", "--exc-c14n", file});
    } catch (const std::runtime_error&) {
        return -1;
    }
}

// What `xmllint --exc-c14n FILE > OUT` does, in this process: read the
// file, parse it, canonicalise it and write the bytes out.
std::size_t wholeExclusiveC14n(const std::string& file, const char* out = "/dev/null") {
    // Read as the parse goes, as the tool reads: the file is not held whole.
    const auto document = std::make_unique<xml::Document>(std::filesystem::path(file));
    xmldsig::C14nParams params;
    params.method = xmldsig::C14nMethod::Exclusive;
    xmldsig::Canonicalizer canonicalizer(document->dom(), params);
    std::FILE* sink = std::fopen(out, "wb");
    std::string chunk;
    std::size_t total = 0;
    while (canonicalizer.read(chunk, 1u << 16)) {
        total += std::fwrite(chunk.data(), 1, chunk.size(), sink);
        chunk.clear();
    }
    std::fclose(sink);
    return total;
}

// This program started with ORVO_BENCH_EXC_C14N=FILE runs the operation
// above on FILE, writing to its standard output, and ends before the
// benchmark library starts: the engine's side as a process of its own, for
// its peak resident size.
const bool kExcC14nChild = [] {
    const char* file = std::getenv("ORVO_BENCH_EXC_C14N");
    // The copy that measures the run passes the variable on (kPeakRunner).
    if (file == nullptr || std::getenv("ORVO_BENCH_PEAK_TO") != nullptr) return false;
    {
        xml::DocumentFactory::GlobalInitializer libraries;
        wholeExclusiveC14n(file, "/dev/stdout");
    }
    std::_Exit(0);
}();

// Starts `args` with stdout to `out` and `env` added to the environment;
// its exit status.
int runWaiting(const std::vector<std::string>& args, const char* out, const std::vector<std::string>& env,
               rusage* usage) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out != nullptr)
        posix_spawn_file_actions_addopen(&actions, 1, out, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> storage(args);
    std::vector<char*> argv;
    for (auto& a : storage) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment(env);
    for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    wait4(pid, &status, 0, usage);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Peak resident sizes come from a second copy of this program, started
// small (ORVO_BENCH_PEAK_TO=FILE, the command as its arguments): it runs
// the command, waits for it and writes the command's peak in KiB to FILE.
// Started straight from this process, the command would be charged this
// process's size: the kernel keeps it as the peak of a child that shared
// its memory until its exec. The copy's own size (its libraries, a few
// MiB) is the floor of what it reports.
const bool kPeakRunner = [] {
    const char* to = std::getenv("ORVO_BENCH_PEAK_TO");
    if (to == nullptr) return false;
    const std::string target = to;
    unsetenv("ORVO_BENCH_PEAK_TO");
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> args;
    for (std::string arg; std::getline(cmdline, arg, '\0');) args.push_back(arg);
    args.erase(args.begin());
    rusage usage{};
    const int status = runWaiting(args, nullptr, {}, &usage);
    std::ofstream(target) << usage.ru_maxrss;
    std::_Exit(status == 0 ? 0 : 1);
}();

// The peak resident size in MiB of `args` run with stdout to `out` (and
// `env` added), or -1 when it fails.
double peakRssMiB(const std::vector<std::string>& args, const char* out, const std::string& env = {}) {
    const std::string report = std::string(out) + ".peak";
    std::vector<std::string> runner{"/proc/self/exe"};
    runner.insert(runner.end(), args.begin(), args.end());
    std::vector<std::string> environment{"ORVO_BENCH_PEAK_TO=" + report};
    if (!env.empty()) environment.push_back(env);
    rusage ignored{};
    const int status = runWaiting(runner, out, environment, &ignored);
    double kib = -1;
    std::ifstream(report) >> kib;
    std::filesystem::remove(report);
    return status == 0 && kib > 0 ? kib / 1024.0 : -1;
}

void BM_XmllintExcC14n(benchmark::State& state) {
    auto& setup = Setup::get();
    const std::size_t size = state.range(0) * kMiB;
    const std::string file = setup.file(size);
    // The outputs first, then the peaks, each side as a process.
    const std::string ours = file + ".engine.c14n";
    const std::string theirs = file + ".xmllint.c14n";
    const double ourPeak = peakRssMiB({"/proc/self/exe"}, ours.c_str(), "ORVO_BENCH_EXC_C14N=" + file);
    const double theirPeak = peakRssMiB({"xmllint", "--exc-c14n", file}, theirs.c_str());
    const bool same = ourPeak > 0 && theirPeak > 0 && readFile(ours) == readFile(theirs);
    std::filesystem::remove(ours);
    std::filesystem::remove(theirs);
    if (!same) {
        state.SkipWithError("the engine's and xmllint's canonical forms differ, or one failed");
        return;
    }
    double engine = 1e9;
    for (int run = 0; run < 3; ++run) {
        auto engineStart = Clock::now();
        benchmark::DoNotOptimize(wholeExclusiveC14n(file));
        engine = std::min(engine, std::chrono::duration<double>(Clock::now() - engineStart).count());
    }
    double tool = 1e9;
    for (auto _ : state) {
        double seconds = runXmllint(file);
        if (seconds < 0) {
            state.SkipWithError("xmllint failed");
            break;
        }
        tool = std::min(tool, seconds);
        state.SetIterationTime(seconds);
    }
    if (state.iterations() > 0) {
        state.counters["engine_ms"] = engine * 1e3;
        state.counters["ratio"] = engine / tool;
        state.counters["engine_rss_mib"] = ourPeak;
        state.counters["xmllint_rss_mib"] = theirPeak;
        state.counters["rss_ratio"] = ourPeak / theirPeak;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * setup.message(size).size()));
}

// The signing key is taken before the clock starts: opening the container
// is the provider's work, not the document's.
void signFile(crypto::PrivateKeyPtr key, const std::string& in, const std::string& out) {
    xml::crypto::XmlSignOptions options;
    options.references.push_back({std::string("#data"), &xmldsig::smevTransforms()});
    options.parentName = "Signature";
    options.parentNamespace = kSmevNamespace;
    options.position = 1;
    options.data.input = crypto::DataSource(std::filesystem::path(in));
    options.data.output = crypto::DataSink(std::filesystem::path(out));
    xml::crypto::xmldsigSign(std::move(key), options);
}

std::vector<char> limitDigest(Setup& setup, const std::string& in) {
    const xml::Document document{std::filesystem::path(in)};
    auto* element = static_cast<xercesc::DOMElement*>(
        document.dom()
            ->getElementsByTagNameNS(xml::XString(kSmevNamespace).c_str(), u"SenderProvidedRequestData")
            ->item(0));
    xmldsig::SmevCanonicalization form(document.dom(), element);
    const std::string text = form.readAll();
    return crypto::hashData(setup.provider, text.data(), text.size());
}

void BM_SignSmev3File(benchmark::State& state) {
    auto& setup = Setup::get();
    const std::size_t size = state.range(0) * kMiB;
    const std::string in = setup.file(size);
    const std::string out = in + ".signed";
    signFile(setup.key(), in, out);
    {
        const std::vector<char> signedBytes = readFile(out);
        const xml::Document signedDocument(signedBytes.data(), signedBytes.size());
        const std::string digest =
            xml::toUtf8(signedDocument.dom()
                            ->getElementsByTagNameNS(xmldsig::kDsigNamespace, u"DigestValue")
                            ->item(0)
                            ->getTextContent());
        if (fromBase64(digest) != limitDigest(setup, in)) {
            state.SkipWithError("the signed digest is not the limit's");
            return;
        }
    }
    double limit = 1e9;
    for (int run = 0; run < 3; ++run) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(limitDigest(setup, in));
        limit = std::min(limit, std::chrono::duration<double>(Clock::now() - start).count());
    }
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto key = setup.key();
        state.ResumeTiming();
        const auto start = Clock::now();
        signFile(std::move(key), in, out);
        total += std::chrono::duration<double>(Clock::now() - start).count();
    }
    std::filesystem::remove(out);
    const double mebibytes = static_cast<double>(setup.message(size).size()) / kMiB;
    const double mean = total / static_cast<double>(state.iterations());
    state.counters["ms_per_MiB"] = mean * 1e3 / mebibytes;
    state.counters["limit_ms_per_MiB"] = limit * 1e3 / mebibytes;
    state.counters["ratio"] = mean / limit;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * setup.message(size).size()));
}

BENCHMARK(BM_SignSmev3)->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SignSmev3File)->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_VerifySmev3)->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExcC14n)->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmllintExcC14n)->Arg(1)->Arg(20)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
