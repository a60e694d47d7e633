// XML signatures of SOAP messages of 1 MiB and 20 MiB: signing and checking
// an SMEV 3 signature (exclusive canonicalisation and the SMEV transform,
// GOST R 34.10-2012 256), and exclusive canonicalisation side by side with
// `xmllint --exc-c14n` on the same comment-free file.
//
// The signing and checking rows report "s_per_MiB" (seconds per MiB of
// message; "33m" is 33 ms), the document parse left out. The xmllint row
// times the same whole operation on both sides: the tool reads the file,
// parses, canonicalises and writes to /dev/null as a process; the engine
// does the same in this process (best of three). "ratio" is the engine's
// time divided by the tool's: below 1 the engine is faster.
//
// Keys come from the test PKI of the build folder, imported into a
// temporary provider root; messages are generated at start.
#include "run_tool.h"

#include "crypto/certificate.h"
#include "crypto/private_key.h"
#include "crypto/provider.h"
#include "softcsp/containers.h"
#include "softcsp/testing/test_pki.h"
#include "utils/file.h"
#include "xml_document/document.h"
#include "xml_document/global_initializer.h"
#include "xmldsig/canonicalizer.h"
#include "xmldsig/constants.h"
#include "xmldsig/xml_signature.h"

#include <benchmark/benchmark.h>
#include <xercesc/dom/DOM.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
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

// What `xmllint --exc-c14n FILE > /dev/null` does, in this process: read
// the file, parse it, canonicalise it and write the bytes out.
std::size_t wholeExclusiveC14n(const std::string& file) {
    const std::vector<char> bytes = readFile(file);
    xml::Document document(bytes.data(), bytes.size());
    xmldsig::C14nParams params;
    params.method = xmldsig::C14nMethod::Exclusive;
    xmldsig::Canonicalizer canonicalizer(document.dom(), params);
    std::FILE* sink = std::fopen("/dev/null", "wb");
    std::string chunk;
    std::size_t total = 0;
    while (canonicalizer.read(chunk, 1u << 16)) {
        total += std::fwrite(chunk.data(), 1, chunk.size(), sink);
        chunk.clear();
    }
    std::fclose(sink);
    return total;
}

void BM_XmllintExcC14n(benchmark::State& state) {
    auto& setup = Setup::get();
    const std::size_t size = state.range(0) * kMiB;
    const std::string file = setup.file(size);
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
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * setup.message(size).size()));
}

BENCHMARK(BM_SignSmev3)->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VerifySmev3)->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExcC14n)->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmllintExcC14n)->Arg(1)->Arg(20)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
