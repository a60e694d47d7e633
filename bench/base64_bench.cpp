// Base64 against OpenSSL's block coder on the same bytes. The peer's figures
// are the bound to meet: encode at its speed, decode within 1.5 times its
// time. Both sides produce a fresh output buffer per call, as callers need.
#include "utils/base64.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

namespace {

// The fixed seed gives the same bytes on every call with the same size, so both coders work on
// equal input. The cast keeps the low byte of each 32-bit value.
std::string randomBytes(std::size_t size) {
    std::mt19937 engine(7);
    std::string data(size, '\0');
    for (auto& c : data) c = static_cast<char>(engine());
    return data;
}

void BM_ToBase64(benchmark::State& state) {
    const std::string data = randomBytes(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(nuvex::orvo::toBase64(data));
    // Counts raw bytes, not Base64 characters, so encode and decode rates can be compared
    // directly.
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ToBase64)->Arg(1 << 10)->Arg(1 << 20);

void BM_OpenSslEncodeBlock(benchmark::State& state) {
    const std::string data = randomBytes(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        // Four characters for each started group of three bytes, plus one for the NUL that
        // EVP_EncodeBlock appends: 1024 bytes give 342 groups, 1368 characters and a buffer of
        // 1369.
        std::string out((data.size() + 2) / 3 * 4 + 1, '\0');
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_OpenSslEncodeBlock)->Arg(1 << 10)->Arg(1 << 20);

void BM_FromBase64(benchmark::State& state) {
    // Encoding happens before the loop and is not timed.
    const std::string encoded = nuvex::orvo::toBase64(randomBytes(static_cast<std::size_t>(state.range(0))));
    for (auto _ : state) benchmark::DoNotOptimize(nuvex::orvo::fromBase64(encoded));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FromBase64)->Arg(1 << 10)->Arg(1 << 20);

// MIME and PEM bodies: a line break every 76 characters.
void BM_FromBase64Lines(benchmark::State& state) {
    const std::string data = randomBytes(static_cast<std::size_t>(state.range(0)));
    // The encoded text includes the line breaks, so this measures what skipping them costs against
    // BM_FromBase64 at the same size.
    const std::string encoded = nuvex::orvo::toBase64Lines(data.data(), data.size());
    for (auto _ : state) benchmark::DoNotOptimize(nuvex::orvo::fromBase64(encoded));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FromBase64Lines)->Arg(1 << 20);

void BM_OpenSslDecodeBlock(benchmark::State& state) {
    const std::string encoded = nuvex::orvo::toBase64(randomBytes(static_cast<std::size_t>(state.range(0))));
    for (auto _ : state) {
        // EVP_DecodeBlock writes three bytes for every four characters and counts padding as zero
        // bytes. For 1024 raw bytes the 1368 characters need room for 1026, two more than the
        // data.
        std::vector<char> out(encoded.size() / 4 * 3);
        benchmark::DoNotOptimize(EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                                 reinterpret_cast<const unsigned char*>(encoded.data()),
                                                 static_cast<int>(encoded.size())));
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_OpenSslDecodeBlock)->Arg(1 << 10)->Arg(1 << 20);

}  // namespace
