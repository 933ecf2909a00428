// Decoding and trimming a child's standard output: valid input is checked, not copied,
// before the trimmed text is copied once.
#include <benchmark/benchmark.h>

#include <string>

#include "src/text.hpp"

namespace {

constexpr std::size_t kSize = 64 * 1024 * 1024;

appshell::process::Bytes fill(std::string_view pattern) {
  appshell::process::Bytes out;
  out.reserve(kSize + pattern.size());
  while (out.size() < kSize) out.insert(out.end(), pattern.begin(), pattern.end());
  return out;
}

void run(benchmark::State& state, const appshell::process::Bytes& input) {
  for (auto _ : state) {
    // The command hands its output over; making that copy is not part of the work.
    state.PauseTiming();
    appshell::process::Bytes output = input;
    state.ResumeTiming();
    benchmark::DoNotOptimize(lumenstart::stdout_text(std::move(output)));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

void BM_StdoutTextAscii(benchmark::State& state) {
  static const auto input = fill("NAME      STATE    VERSION\n* Ubuntu    Running  2\n");
  run(state, input);
}
void BM_StdoutTextMixedUtf8(benchmark::State& state) {
  static const auto input =
      fill("ascii text, caf\u00e9 \u00fcber, \u4e2d\u6587\u5b57, \U0001F600\n");
  run(state, input);
}
void BM_StdoutTextInvalid(benchmark::State& state) {
  static const auto input = fill("latin-1 caf\xe9 and a stray \xff byte\n");
  run(state, input);
}

BENCHMARK(BM_StdoutTextAscii)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdoutTextMixedUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdoutTextInvalid)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
