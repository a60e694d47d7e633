#include "utils/base64.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

void BM_ToBase64(benchmark::State& state) {
    const std::string data(static_cast<std::size_t>(state.range(0)), 'x');
    for (auto _ : state) benchmark::DoNotOptimize(nuvex::orvo::toBase64(data));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ToBase64)->Arg(1 << 10)->Arg(1 << 20);

void BM_FromBase64(benchmark::State& state) {
    const std::string encoded =
        nuvex::orvo::toBase64(std::string(static_cast<std::size_t>(state.range(0)), 'x'));
    for (auto _ : state) benchmark::DoNotOptimize(nuvex::orvo::fromBase64(encoded));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FromBase64)->Arg(1 << 10)->Arg(1 << 20);

}  // namespace
