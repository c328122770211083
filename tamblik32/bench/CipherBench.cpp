// Cost of the cipher steps on card-sized values (a 16-digit number, and the
// longest value the mail carries).
#include "tamblik32/Tamblik32.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

const char kKey[] = "Every registration card that travels through the post office is sealed against curious eyes now.";

void ThreeSteps(benchmark::State& state) {
    // The value is enciphered in place on every iteration, so each round works on the previous
    // round's output; 16 and 235 are the lengths timed.
    std::string value(static_cast<std::size_t>(state.range(0)), '4');
    for (auto _ : state) {
        EncryptSubstitutionBlock(value.data(), value.size(), kKey);
        EncryptXORBlock(value.data(), value.size(), kKey);
        EncryptTranspositionBlock(value.data(), value.size(), kKey);
        benchmark::DoNotOptimize(value.data());
    }
}
BENCHMARK(ThreeSteps)->Arg(16)->Arg(235);

void EncodeGroups(benchmark::State& state) {
    const std::string value(235, 'x');
    // The loop encodes 78 whole groups of the 235 bytes, skipping the last byte, and writes at
    // most 313 bytes of this 321-byte buffer.
    char out[4 * 80 + 1];
    for (auto _ : state) {
        for (std::size_t i = 0; i + 3 <= value.size(); i += 3) Binary3toASCII4(value.data() + i, out + 4 * (i / 3));
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(EncodeGroups);

}  // namespace

BENCHMARK_MAIN();
