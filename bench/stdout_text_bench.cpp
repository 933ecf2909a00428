// Decoding and trimming a child's standard output: valid input is checked and trimmed where
// it lies, never copied. The floor is one memchr pass over the same bytes, handed over and
// dropped the same way.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "src/text.hpp"

namespace {

constexpr std::size_t kSize = 64 * 1024 * 1024;

appshell::Bytes fill(std::string_view pattern) {
  appshell::Bytes out;
  out.reserve(kSize + pattern.size());
  while (out.size() < kSize) out.insert(out.end(), pattern.begin(), pattern.end());
  return out;
}

template <class Work>
void run(benchmark::State& state, const appshell::Bytes& input, Work work) {
  for (auto _ : state) {
    // The command hands its output over; making that copy is not part of the work.
    state.PauseTiming();
    appshell::Bytes output = input;
    state.ResumeTiming();
    work(std::move(output));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

void text(appshell::Bytes output) {
  benchmark::DoNotOptimize(lumenstart::stdout_text(std::move(output)));
}

// Looks for a byte none of the inputs holds, so the whole buffer is read.
void memchr_pass(appshell::Bytes output) {
  benchmark::DoNotOptimize(std::memchr(output.data(), '\x01', output.size()));
}

const appshell::Bytes& ascii() {
  static const auto input = fill("NAME      STATE    VERSION\n* Ubuntu    Running  2\n");
  return input;
}
const appshell::Bytes& mixed_utf8() {
  static const auto input =
      fill("ascii text, caf\u00e9 \u00fcber, \u4e2d\u6587\u5b57, \U0001F600\n");
  return input;
}
const appshell::Bytes& invalid() {
  static const auto input = fill("latin-1 caf\xe9 and a stray \xff byte\n");
  return input;
}

void BM_StdoutTextAscii(benchmark::State& state) { run(state, ascii(), text); }
void BM_StdoutTextMixedUtf8(benchmark::State& state) { run(state, mixed_utf8(), text); }
void BM_StdoutTextInvalid(benchmark::State& state) { run(state, invalid(), text); }
void BM_FloorAscii(benchmark::State& state) { run(state, ascii(), memchr_pass); }
void BM_FloorMixedUtf8(benchmark::State& state) { run(state, mixed_utf8(), memchr_pass); }
void BM_FloorInvalid(benchmark::State& state) { run(state, invalid(), memchr_pass); }

BENCHMARK(BM_StdoutTextAscii)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorAscii)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdoutTextMixedUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorMixedUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdoutTextInvalid)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorInvalid)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
