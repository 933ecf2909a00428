// Stand-in until the generated asset table is built here: a provider with no files.
#include <vector>

#include "config/asset_table.hpp"

namespace lumenstart::config {
namespace {

class EmptyAssets final : public appshell::AssetProvider {
 public:
  std::optional<appshell::Bytes> get(std::string_view) const override { return std::nullopt; }
  std::span<const appshell::AssetEntry> iterate() const override { return {}; }
  std::vector<appshell::HashSource> hash_sources(std::string_view) const override { return {}; }
};

}  // namespace

std::unique_ptr<appshell::AssetProvider> make_asset_table() {
  return std::make_unique<EmptyAssets>();
}

}  // namespace lumenstart::config
