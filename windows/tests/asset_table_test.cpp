// The page's assets, compressed on the host by the asset table generator, decode under Windows
// with the cross-built brotli decoder.
#include "config/asset_table.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "appshell/core/static_assets.hpp"

namespace {

std::string text(const appshell::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(AssetTable, EveryEntryDecodesAndThePageNamesItsScript) {
  const std::unique_ptr<appshell::AssetProvider> assets = lumenstart::config::make_asset_table();
  // An empty table would let the loop below pass without checking anything.
  ASSERT_FALSE(assets->iterate().empty());
  std::string script;
  for (const appshell::AssetEntry& entry : assets->iterate()) {
    const auto plain = assets->get(entry.assetPath);
    ASSERT_TRUE(plain) << entry.assetPath;
    EXPECT_FALSE(plain->empty()) << entry.assetPath;
    // If several scripts exist, the last one seen is the one the page must name.
    if (entry.assetPath.ends_with(".js")) script = entry.assetPath;
  }
  ASSERT_FALSE(script.empty());

  const auto page = assets->get("/index.html");
  ASSERT_TRUE(page);
  // The page only needs to contain the script's asset path somewhere in its text.
  EXPECT_NE(text(*page).find(script), std::string::npos) << text(*page);
}

TEST(AssetTable, CutStreamDecodesToNothing) {
  const std::unique_ptr<appshell::AssetProvider> assets = lumenstart::config::make_asset_table();
  const appshell::AssetEntry& entry = assets->iterate().front();
  const auto compressed = entry.compressedBytes;
  // The whole stream, decoded against the entry's plain size, must succeed.
  EXPECT_TRUE(appshell::brotli_decompress(compressed, entry.plainSize));
  // Half the stream must fail outright rather than yield shorter output.
  EXPECT_FALSE(
      appshell::brotli_decompress(compressed.first(compressed.size() / 2), entry.plainSize));
}

}  // namespace
