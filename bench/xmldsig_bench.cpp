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
// checked against the signed file's digest value first. Both run seven
// times, in turn; "ms_per_MiB" is the operation's median, "limit_ms_per_MiB"
// the limit's, "ratio" the first over the second. The limit runs its steps one after another; the operation
// hashes on a thread of its own beside the SMEV walk, so it may come in under it.
//
// The xmllint row
// times the same whole operation on both sides: the tool reads the file,
// parses, canonicalises and writes to /dev/null as a process; the engine
// does the same in this process. Each side runs seven times, in turn with
// the other; "engine_ms" and "xmllint_ms" are the medians and "ratio" the
// first over the second: below 1 the engine is faster. Both outputs are
// compared first. "rss_ratio" is the peak resident size of the engine's
// operation run as a process of its own (this program started again with
// ORVO_BENCH_EXC_C14N naming the file) over the tool's.
//
// Keys come from the test PKI of the build folder, imported into a
// temporary provider root; messages are generated at start.
#include "run_tool.h"
#include "side_by_side.h"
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
#include "xml_crypto/data_operations.h"
#include "xml_crypto/sign.h"
#include "xml_document/document.h"
#include "xml_document/global_initializer.h"
#include "xmldsig/canonicalizer.h"
#include "xmldsig/constants.h"
#include "xmldsig/xml_signature.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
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
#include <sstream>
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
// The runs of each side of a side-by-side row, in turn with the other's.
constexpr int kSideBySideRuns = 7;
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
    const auto start = Clock::now();
    const int status = runWaiting(args, nullptr, {}, &usage);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::ofstream(target) << usage.ru_maxrss << ' ' << seconds;
    std::_Exit(status == 0 ? 0 : 1);
}();

struct ProcessRun {
    bool ok = false;
    double seconds = 0;  // from its start to its end, as the copy saw them
    double peakMiB = 0;
};

// `args` run with stdout to `out` (and `env` added): its wall time and peak
// resident size; not ok when it fails.
ProcessRun runProcess(const std::vector<std::string>& args, const char* out, const std::string& env = {}) {
    const std::string report = std::string(out) + ".peak";
    std::vector<std::string> runner{"/proc/self/exe"};
    runner.insert(runner.end(), args.begin(), args.end());
    std::vector<std::string> environment{"ORVO_BENCH_PEAK_TO=" + report};
    if (!env.empty()) environment.push_back(env);
    rusage ignored{};
    const int status = runWaiting(runner, out, environment, &ignored);
    double kib = -1;
    ProcessRun run;
    std::ifstream(report) >> kib >> run.seconds;
    std::filesystem::remove(report);
    run.ok = status == 0 && kib > 0;
    run.peakMiB = kib / 1024.0;
    return run;
}

// The peak resident size in MiB of `args` run with stdout to `out` (and
// `env` added), or -1 when it fails.
double peakRssMiB(const std::vector<std::string>& args, const char* out, const std::string& env = {}) {
    const ProcessRun run = runProcess(args, out, env);
    return run.ok ? run.peakMiB : -1;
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
    for (auto _ : state) {
        bool failed = false;
        const auto sides = nuvex::orvo::bench::alternate(
            kSideBySideRuns,
            [&] {
                const auto start = Clock::now();
                benchmark::DoNotOptimize(wholeExclusiveC14n(file));
                return std::chrono::duration<double>(Clock::now() - start).count();
            },
            [&] {
                const double seconds = runXmllint(file);
                failed = failed || seconds < 0;
                return seconds;
            });
        if (failed) {
            state.SkipWithError("xmllint failed");
            break;
        }
        state.SetIterationTime(sides.oursMedian());
        state.counters["engine_ms"] = sides.oursMedian() * 1e3;
        state.counters["xmllint_ms"] = sides.theirsMedian() * 1e3;
        state.counters["ratio"] = sides.ratio();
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
    auto timed = [](auto&& f) {
        const auto start = Clock::now();
        f();
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    for (auto _ : state) {
        // The key is opened before each signing's clock starts.
        const auto sides = nuvex::orvo::bench::alternate(
            kSideBySideRuns,
            [&] {
                auto key = setup.key();
                return timed([&] { signFile(std::move(key), in, out); });
            },
            [&] { return timed([&] { benchmark::DoNotOptimize(limitDigest(setup, in)); }); });
        state.SetIterationTime(sides.oursMedian());
        const double mebibytes = static_cast<double>(setup.message(size).size()) / kMiB;
        state.counters["ms_per_MiB"] = sides.oursMedian() * 1e3 / mebibytes;
        state.counters["limit_ms_per_MiB"] = sides.theirsMedian() * 1e3 / mebibytes;
        state.counters["ratio"] = sides.ratio();
    }
    std::filesystem::remove(out);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * setup.message(size).size()));
}

// --- beside xmlsec1 -----------------------------------------------------
//
// Whole operations on a plain document of 20 MiB, file to file, each side a
// process of its own: signing with a reference by Id ("#data", exclusive
// canonicalisation) and an enveloped signature (URI "", the enveloped
// transform, exclusive canonicalisation), both placed as the document
// element's last child, and checking either. xmlsec1 here has no GOST: it
// signs RSA-SHA256 (2048-bit key) from a template while the engine signs
// GOST R 34.10-2012 256. "hash_extra_ms" is what Streebog-256 costs beyond
// SHA-256 over the same canonical bytes (both in this process, in turn,
// medians), and "ratio_less_hash" the engine's time less that over
// xmlsec1's. Every command of a row runs kSideBySideRuns times, in turn with the
// others; the row reports medians. Each output is checked before anything
// is timed: the engine's by the engine, xmlsec1's by xmlsec1.

constexpr char kPlainRecordsNamespace[] = "urn:records";

// A document of about `size` bytes whose records are in the element with
// Id "data".
std::string plainDocument(std::size_t size) {
    std::string text =
        std::string("<Document><Data Id=\"data\"><r:Records xmlns:r=\"") + kPlainRecordsNamespace + "\">";
    for (int i = 0; text.size() < size; ++i) {
        text += "<r:Record n=\"" + std::to_string(i) +
                "\" kind=\"payment\"><r:Name>Общество с ограниченной ответственностью &quot;Ромашка&quot; " +
                std::to_string(i) + "</r:Name><r:Sum>" + std::to_string(i * 37 % 100000) +
                ".00</r:Sum><r:Note>a &lt; b &amp;&amp; c &gt; d</r:Note></r:Record>\n";
    }
    return text + "</r:Records></Data></Document>";
}

std::string xmlsecTemplate(bool enveloped) {
    return std::string(
               "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
               "<CanonicalizationMethod Algorithm=\"http://www.w3.org/2001/10/xml-exc-c14n#\"/>"
               "<SignatureMethod Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256\"/>"
               "<Reference URI=\"") +
           (enveloped ? "" : "#data") + "\"><Transforms>" +
           (enveloped ? "<Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>"
                      : "") +
           "<Transform Algorithm=\"http://www.w3.org/2001/10/xml-exc-c14n#\"/></Transforms>"
           "<DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/><DigestValue/></Reference>"
           "</SignedInfo><SignatureValue/><KeyInfo><X509Data/></KeyInfo></Signature>";
}

crypto::PrivateKeyPtr benchKey(const crypto::ProviderPtr& provider) {
    auto cert = crypto::createCapiCert(softcsp::testing::pkiFile("user256.cer"));
    cert->setPrivateKeyInfo("bench-user256", "Tarvik Cryptographic Service Provider", 2, 1);
    return provider->getPrivateKey(cert, "1234", 4);
}

void signPlainFile(crypto::PrivateKeyPtr key, bool enveloped, const std::string& in, const std::string& out) {
    xml::crypto::XmlSignOptions options;
    if (enveloped) {
        options.references.push_back({std::string(), &xmldsig::envelopedTransforms()});
    } else {
        options.references.push_back({std::string("#data"), &xmldsig::exclusiveC14nTransforms()});
    }
    options.position = 1;
    options.data.xmlDeclaration = true;
    options.data.input = crypto::DataSource(std::filesystem::path(in));
    options.data.output = crypto::DataSink(std::filesystem::path(out));
    // The document element is the parent: named as an element, not by an
    // XPath expression, whose evaluation would wrap the whole tree first.
    const auto document = xml::crypto::readData(options.data.input);
    xml::crypto::xmldsigSign(std::move(key), options, {document, document->root()});
}

// Whether every signature of the file holds (and there is one): its value
// and references; the signer certificate is not checked, as xmlsec1 here
// checks none.
bool verifyPlainFile(const crypto::ProviderPtr& provider, const std::string& file) {
    auto document = xml::crypto::readData(crypto::DataSource(std::filesystem::path(file)));
    const auto checks = xml::crypto::verifyXmlSignatures(provider, document, *document->root(), nullptr);
    bool verified = !checks.empty();
    for (const auto& check : checks)
        verified =
            verified && xml::crypto::signatureStatus(check) == xml::crypto::SignatureStatus::SignerNotChecked;
    if (!verified) std::fprintf(stderr, "%s\n", xml::crypto::verificationResultText(checks).c_str());
    return verified;
}

// This program started with ORVO_BENCH_XMLDSIG="sign-id IN OUT",
// "sign-enveloped IN OUT" or "verify FILE" does that as a whole process
// (opening the key included, as xmlsec1 reads its own) and ends with 0 on
// success, before the benchmark library starts.
const bool kXmldsigChild = [] {
    const char* command = std::getenv("ORVO_BENCH_XMLDSIG");
    if (command == nullptr || std::getenv("ORVO_BENCH_PEAK_TO") != nullptr) return false;
    std::istringstream words(command);
    std::string verb, in, out;
    words >> verb >> in >> out;
    int status = 1;
    try {
        xml::DocumentFactory::GlobalInitializer libraries;
        auto provider = crypto::CapiProvider::create();
        if (verb == "verify") {
            status = verifyPlainFile(provider, in) ? 0 : 1;
        } else {
            signPlainFile(benchKey(provider), verb == "sign-enveloped", in, out);
            status = 0;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
    std::_Exit(status);
}();

struct XmlsecCorpus {
    std::string dir, document, key, cert, ourId, ourEnveloped, theirId, theirEnveloped;
    double hashExtraMs[2] = {0, 0};  // by Id, enveloped

    static XmlsecCorpus& get() {
        static XmlsecCorpus corpus;
        return corpus;
    }

private:
    XmlsecCorpus() {
        auto& setup = Setup::get();
        dir = setup.root.path().string();
        document = dir + "/plain.xml";
        key = dir + "/rsa.key";
        cert = dir + "/rsa.pem";
        const std::string text = plainDocument(20 * kMiB);
        std::ofstream(document, std::ios::binary) << text;
        const std::string end = "</Document>";
        for (bool enveloped : {false, true}) {
            std::ofstream(dir + (enveloped ? "/template-enveloped.xml" : "/template-id.xml"),
                          std::ios::binary)
                << text.substr(0, text.size() - end.size()) << xmlsecTemplate(enveloped) << end;
        }
        nuvex::orvo::bench::runTool({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days",
                                     "30", "-subj", "/CN=bench", "-keyout", key, "-out", cert},
                                    {});
        ourId = dir + "/ours-id.xml";
        ourEnveloped = dir + "/ours-enveloped.xml";
        theirId = dir + "/xmlsec1-id.xml";
        theirEnveloped = dir + "/xmlsec1-enveloped.xml";

        // Streebog over SHA-256 on the canonical bytes each reference digests.
        const xml::Document parsed(text.data(), text.size());
        xmldsig::C14nParams params;
        params.method = xmldsig::C14nMethod::Exclusive;
        const std::string bytes[2] = {
            xmldsig::canonicalize(parsed.dom()->getDocumentElement()->getFirstElementChild(), params),
            xmldsig::canonicalize(parsed.dom(), params)};
        for (int i = 0; i < 2; ++i) {
            const std::string& b = bytes[i];
            auto timed = [](auto&& f) {
                const auto start = Clock::now();
                f();
                return std::chrono::duration<double>(Clock::now() - start).count();
            };
            auto sides = nuvex::orvo::bench::alternate(
                kSideBySideRuns,
                [&] {
                    return timed([&] {
                        benchmark::DoNotOptimize(crypto::hashData(setup.provider, b.data(), b.size()));
                    });
                },
                [&] {
                    return timed([&] {
                        unsigned char digest[EVP_MAX_MD_SIZE];
                        unsigned length = 0;
                        EVP_Digest(b.data(), b.size(), digest, &length, EVP_sha256(), nullptr);
                        benchmark::DoNotOptimize(digest);
                    });
                });
            hashExtraMs[i] = (sides.oursMedian() - sides.theirsMedian()) * 1e3;
        }
    }
};

std::vector<std::string> xmlsecSign(const XmlsecCorpus& c, bool enveloped) {
    return {"xmlsec1",
            "--sign",
            "--privkey-pem",
            c.key + "," + c.cert,
            "--id-attr:Id",
            "Data",
            "--output",
            enveloped ? c.theirEnveloped : c.theirId,
            c.dir + (enveloped ? "/template-enveloped.xml" : "/template-id.xml")};
}

std::vector<std::string> xmlsecVerify(const XmlsecCorpus& c, bool enveloped) {
    // The key is given; the certificate in ds:KeyInfo is not checked, as the
    // engine checks none here.
    return {"xmlsec1", "--verify",     "--insecure", "--pubkey-cert-pem",
            c.cert,    "--id-attr:Id", "Data",       enveloped ? c.theirEnveloped : c.theirId};
}

std::string ourCommand(const XmlsecCorpus& c, bool sign, bool enveloped) {
    const std::string& signedFile = enveloped ? c.ourEnveloped : c.ourId;
    if (!sign) return "ORVO_BENCH_XMLDSIG=verify " + signedFile;
    return std::string("ORVO_BENCH_XMLDSIG=") + (enveloped ? "sign-enveloped " : "sign-id ") + c.document +
           " " + signedFile;
}

// The four commands of a row (ours by Id, ours enveloped, xmlsec1 by Id,
// xmlsec1 enveloped) in turn, kSideBySideRuns times.
void besideXmlsec1(benchmark::State& state, bool sign) {
    auto& c = XmlsecCorpus::get();
    const std::string sink = c.dir + "/stdout";
    auto ours = [&](bool enveloped) {
        return runProcess({"/proc/self/exe"}, sink.c_str(), ourCommand(c, sign, enveloped));
    };
    auto theirs = [&](bool enveloped) {
        return runProcess(sign ? xmlsecSign(c, enveloped) : xmlsecVerify(c, enveloped), sink.c_str());
    };
    // The signed files, each checked by its own side, before any timing.
    for (bool enveloped : {false, true}) {
        const char* failed = nullptr;
        if (!runProcess({"/proc/self/exe"}, sink.c_str(), ourCommand(c, true, enveloped)).ok) {
            failed = "the engine failed to sign";
        } else if (!runProcess({"/proc/self/exe"}, sink.c_str(), ourCommand(c, false, enveloped)).ok) {
            failed = "the engine's signature does not verify";
        } else if (!runProcess(xmlsecSign(c, enveloped), sink.c_str()).ok) {
            failed = "xmlsec1 failed to sign";
        } else if (!runProcess(xmlsecVerify(c, enveloped), sink.c_str()).ok) {
            failed = "xmlsec1's signature does not verify";
        }
        if (failed != nullptr) {
            state.SkipWithError(failed);
            return;
        }
    }
    std::vector<double> time[4], peak[4];
    for (auto _ : state) {
        for (int run = 0; run < kSideBySideRuns; ++run) {
            for (int side = 0; side < 4; ++side) {
                const bool enveloped = side % 2 != 0;
                const ProcessRun r = side < 2 ? ours(enveloped) : theirs(enveloped);
                if (!r.ok) {
                    state.SkipWithError("a run failed");
                    return;
                }
                time[side].push_back(r.seconds);
                peak[side].push_back(r.peakMiB);
            }
        }
    }
    using nuvex::orvo::bench::median;
    const double mebibytes = static_cast<double>(std::filesystem::file_size(c.document)) / kMiB;
    const char* names[4] = {"ours_id", "ours_env", "xmlsec1_id", "xmlsec1_env"};
    for (int side = 0; side < 4; ++side) {
        state.counters[std::string(names[side]) + "_ms"] = median(time[side]) * 1e3;
        state.counters[std::string(names[side]) + "_peak_MiB"] = median(peak[side]);
    }
    state.counters["ours_env_ms_per_MiB"] = median(time[1]) * 1e3 / mebibytes;
    state.counters["ours_env_over_id"] = median(time[1]) / median(time[0]);
    for (int i = 0; i < 2; ++i) {
        const std::string name = i == 0 ? "id" : "env";
        state.counters["ratio_" + name] = median(time[i]) / median(time[2 + i]);
        state.counters["hash_extra_ms_" + name] = c.hashExtraMs[i];
        state.counters["ratio_less_hash_" + name] =
            (median(time[i]) - c.hashExtraMs[i] / 1e3) / median(time[2 + i]);
        state.counters["peak_ratio_" + name] = median(peak[i]) / median(peak[2 + i]);
    }
}

void BM_SignBesideXmlsec1(benchmark::State& state) {
    besideXmlsec1(state, true);
}
void BM_VerifyBesideXmlsec1(benchmark::State& state) {
    besideXmlsec1(state, false);
}

BENCHMARK(BM_SignSmev3)->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SignSmev3File)->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_VerifySmev3)->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExcC14n)->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmllintExcC14n)->Arg(1)->Arg(20)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SignBesideXmlsec1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VerifyBesideXmlsec1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
