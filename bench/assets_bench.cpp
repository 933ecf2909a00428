// What serving an embedded file costs next to a bare brotli decode of the same bytes, and how
// much room the compressed files take in the executable.
#include <benchmark/benchmark.h>
#include <brotli/decode.h>
#include <brotli/encode.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "appshell/core/static_assets.hpp"
#include "config/asset_table.hpp"

namespace {

using appshell::AssetEntry;
using appshell::Bytes;

// Decodes with the library's one-shot call into a buffer of the known plain size.
void plain_decode(benchmark::State& state, std::span<const std::uint8_t> stream,
                  std::size_t plain_size) {
  // Like get, each decode gives the caller a buffer of its own.
  for (auto _ : state) {
    // Allocating and zero-filling the buffer inside the loop puts that cost in the measured time.
    // `size` goes in as the buffer's capacity and comes back as the number of bytes the decoder
    // wrote.
    Bytes out(plain_size, '\0');
    std::size_t size = out.size();
    auto r = BrotliDecoderDecompress(stream.size(), stream.data(), &size,
                                     reinterpret_cast<std::uint8_t*>(out.data()));
    // A failed decode marks this benchmark as an error instead of reporting a time for bytes that
    // were never produced.
    if (r != BROTLI_DECODER_RESULT_SUCCESS) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(out.data());
  }
  // Throughput is counted in decoded bytes. For example, 1,000 iterations of a 200,000-byte script
  // report 200,000,000 bytes.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * plain_size));
}

// Times `provider.get` on one path. Throughput is counted in the bytes the last call returned,
// which is the same unit `plain_decode` uses for the same entry, so the two rates can be compared
// directly.
void provider_get(benchmark::State& state, const appshell::AssetProvider& provider,
                  std::string_view path) {
  std::size_t size = 0;
  for (auto _ : state) {
    auto bytes = provider.get(path);
    if (!bytes) state.SkipWithError("get failed");
    // Each get of one path returns the same size, so keeping only the last one is enough for the
    // total at the end.
    size = bytes->size();
    benchmark::DoNotOptimize(bytes->data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

// Takes the first entry, in `iterate` order, whose path ends in ".js". It aborts when there is
// none, because both embedded benchmarks and `main` need such an entry.
const AssetEntry& page_script(const appshell::AssetProvider& provider) {
  for (const AssetEntry& e : provider.iterate())
    if (e.assetPath.ends_with(".js")) return e;
  std::abort();
}

// The function-local static builds the table once, on first use, and keeps it for the whole
// process. The benchmarks and `main`'s size counts therefore share one provider, and building it
// is never inside a timed loop.
const appshell::AssetProvider& embedded() {
  static auto provider = lumenstart::config::make_asset_table();
  return *provider;
}

// This benchmark and the next measure the same entry two ways, so their ratio in `main` shows what
// `get` adds to a bare decode.
void BM_EmbeddedScriptGet(benchmark::State& state) {
  provider_get(state, embedded(), page_script(embedded()).assetPath);
}
void BM_EmbeddedScriptPlainDecode(benchmark::State& state) {
  const AssetEntry& e = page_script(embedded());
  plain_decode(state, e.compressedBytes, e.plainSize);
}

// A stand-in the size of a built page script (about 200 KB of minified-looking code), for
// trees that embed only the small placeholder page.
struct LargeScript {
  Bytes plain;
  std::vector<std::uint8_t> stream;
  std::string path = "/assets/index-large000.js";
  std::vector<AssetEntry> entries;
  std::vector<std::uint16_t> slots;
  appshell::StaticAssetTable table;
  std::unique_ptr<appshell::StaticAssetProvider> provider;

  // Builds about 200 KB of text, compresses it once and wraps it in a one-entry table with its own
  // provider.
  LargeScript() {
    // A fixed seed gives the same text, and so the same compressed stream, on every run.
    std::mt19937 rng(1);
    const char* words[] = {"function",  "return",    "const",         "let", "this.",
                           "props",     "useState",  "createElement", "=>",  "null",
                           "undefined", "className", "await"};
    std::string text;
    // Each round appends a word, one letter a–z and "(){N};" with N in 0–999. For example,
    // "const", 'q' and 417 give "constq(){417};". The loop stops at 200,000 characters or more, so
    // the last round can go slightly past that.
    while (text.size() < 200'000) {
      text += words[rng() % std::size(words)];
      text += static_cast<char>('a' + rng() % 26);
      text += "(){" + std::to_string(rng() % 1000) + "};";
    }
    plain = std::move(text);
    // The buffer starts at the encoder's upper bound for this input, then is shrunk to the size
    // actually written.
    stream.resize(BrotliEncoderMaxCompressedSize(plain.size()));
    std::size_t size = stream.size();
    // Highest quality is the slowest setting, but it runs only once, when the object is built.
    BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                          plain.size(), reinterpret_cast<const std::uint8_t*>(plain.data()), &size,
                          stream.data());
    stream.resize(size);
    // The fields follow `AssetEntry`'s order: path, compressed bytes, plain size, which are the
    // fields `page_script` and `plain_decode` read.
    entries.push_back({path, stream, plain.size()});
    // One slot with seed 0, pointing at entry 0, the only entry.
    slots = {0};
    // The table carries no script or page hashes, only the one entry and its index.
    table = {.entries = entries,
             .entryIndex = {.seed = 0, .slots = slots},
             .scriptHashes = {},
             .pageHashes = {},
             .pageHashIndex = {}};
    // The provider is made last, after every part the table is built from has been filled.
    provider = std::make_unique<appshell::StaticAssetProvider>(table);
  }
};

// Built on the first call, so the first large benchmark pays for compression before its timed loop
// starts.
const LargeScript& large() {
  static LargeScript script;
  return script;
}

void BM_LargeScriptGet(benchmark::State& state) {
  provider_get(state, *large().provider, large().path);
}
void BM_LargeScriptPlainDecode(benchmark::State& state) {
  plain_decode(state, large().stream, large().plain.size());
}

BENCHMARK(BM_EmbeddedScriptGet);
BENCHMARK(BM_EmbeddedScriptPlainDecode);
BENCHMARK(BM_LargeScriptGet);
BENCHMARK(BM_LargeScriptPlainDecode);

// Keeps each run's time per iteration so the ratios can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Records the times and then passes the runs on unchanged, so the console table looks the same
  // as with the plain reporter.
  void ReportRuns(const std::vector<Run>& runs) override {
    // With repetitions, the median stands for the benchmark.
    for (const Run& run : runs)
      if (run.aggregate_name.empty() || run.aggregate_name == "median")
        times[run.run_name.str()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  // Maps each benchmark's name to its adjusted real time per iteration. `ratio` looks names up
  // here.
  std::map<std::string, double> times;
};

}  // namespace

// Sums the payload sizes, adds them to the output's context, runs the benchmarks through the
// recording reporter and then prints the ratios.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::size_t stored = 0, plain = 0;
  for (const AssetEntry& e : embedded().iterate()) {
    stored += e.compressedBytes.size();
    // The plain total is summed from what `get` actually returns, not from the stored `plainSize`.
    plain += embedded().get(e.assetPath)->size();
  }
  // For readers of the JSON output (scripts/bench).
  benchmark::AddCustomContext("asset_payload_stored", std::to_string(stored));
  benchmark::AddCustomContext("asset_payload_plain", std::to_string(plain));
  benchmark::AddCustomContext(
      "embedded_script_bytes",
      std::to_string(embedded().get(page_script(embedded()).assetPath)->size()));
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  // Returns 0 when either name was not recorded, for example when a filter left one benchmark out.
  // Otherwise it returns a over b, so 3.0 over 2.0 prints 1.500x.
  auto ratio = [&](const char* a, const char* b) {
    auto x = reporter.times.find(a), y = reporter.times.find(b);
    return x == reporter.times.end() || y == reporter.times.end() ? 0.0 : x->second / y->second;
  };
  std::printf("\nget / plain decode, embedded page script (%zu bytes): %.3fx\n",
              embedded().get(page_script(embedded()).assetPath)->size(),
              ratio("BM_EmbeddedScriptGet", "BM_EmbeddedScriptPlainDecode"));
  std::printf("get / plain decode, 200 KB script: %.3fx\n",
              ratio("BM_LargeScriptGet", "BM_LargeScriptPlainDecode"));

  // The stored share of the plain bytes. For example, 300,000 stored of 1,000,000 plain prints
  // 0.300; an empty table prints 0 instead of dividing by zero.
  std::printf("asset payload in the executable: %zu of %zu plain bytes (%.3f)\n", stored, plain,
              plain ? static_cast<double>(stored) / static_cast<double>(plain) : 0.0);
  return 0;
}
