// Assembling the compiled-in configuration happens before the window can appear: the whole
// embedded context, built and dropped once per iteration, and the permission catalogue alone,
// its largest part.
#include <benchmark/benchmark.h>

#include <optional>

#include "config/context.hpp"

namespace {

void BM_BuildEmbeddedContext(benchmark::State& state) {
  for (auto _ : state) {
    auto slot = lumenstart::config::build_embedded_context();
    if (!slot) {
      state.SkipWithError("the embedded context was not built");
      break;
    }
    benchmark::DoNotOptimize(slot);
  }
}

void BM_PermissionCatalogue(benchmark::State& state) {
  for (auto _ : state) {
    appshell::PermissionCatalogue catalogue = lumenstart::config::make_permission_catalogue();
    benchmark::DoNotOptimize(catalogue);
  }
}

BENCHMARK(BM_BuildEmbeddedContext)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PermissionCatalogue)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
