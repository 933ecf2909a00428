// The web view's request path: any URI text, against the real compiled-in asset table,
// gets a well-formed response and never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "appshell/core/assets.hpp"
#include "config/asset_table.hpp"

namespace {

constexpr std::string_view kPrefix = "appshell://localhost";

void require(bool ok) {
  if (!ok) std::abort();
}

const appshell::AssetProvider& provider() {
  static const std::unique_ptr<appshell::AssetProvider> table = [] {
    auto made = lumenstart::config::make_asset_table();
    made->setup();
    // Every miss falls back to the page itself, so the table must hold it.
    require(made->get("/index.html").has_value());
    return made;
  }();
  return *table;
}

void serve(std::string_view uri) {
  const appshell::AssetResponse response = appshell::serve_asset(provider(), uri, kPrefix);
  // With the page in the table every request is answered from it.
  require(response.status == 200);
  require(!response.contentType.empty());
  require(response.allowOrigin == kPrefix);
  require(!response.body.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // As the web view sends it, and as any text at all.
  serve(std::string(kPrefix) + std::string(text));
  serve(text);
  (void)provider().hash_sources(text);
  return 0;
}
