#pragma once
// An asset provider over constant tables that a build step writes into the executable.
// Lookups use a perfect hash chosen at build time, so nothing is set up at run time.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "appshell/core/assets.hpp"

namespace appshell {

// FNV-1a over the path, started from `seed`, then a final mix so that the low bits depend
// on every byte. The generator and the lookup must agree on this function.
constexpr std::uint64_t asset_path_hash(std::string_view path, std::uint64_t seed) {
  std::uint64_t h = 0xcbf29ce484222325ull ^ seed;
  for (char c : path) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ull;
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return h;
}

// Maps a path to a position in a constant array: one hash, then the caller compares the
// one candidate. `slots` has a power-of-two size; kEmptySlot marks slots no key hashes to.
struct PerfectIndex {
  static constexpr std::uint16_t kEmptySlot = 0xFFFF;
  std::uint64_t seed = 0;
  std::span<const std::uint16_t> slots;

  constexpr std::optional<std::size_t> candidate(std::string_view path) const {
    if (slots.empty()) return std::nullopt;
    std::uint16_t slot = slots[asset_path_hash(path, seed) & (slots.size() - 1)];
    if (slot == kEmptySlot) return std::nullopt;
    return slot;
  }
};

// The hash sources of one page.
struct PageHashes {
  std::string_view pagePath;
  std::span<const HashSource> sources;
};

struct StaticAssetTable {
  std::span<const AssetEntry> entries;
  PerfectIndex entryIndex;
  std::span<const HashSource> scriptHashes;
  std::span<const PageHashes> pageHashes;
  PerfectIndex pageHashIndex;

  // Exact, case-sensitive lookups.
  const AssetEntry* find_entry(std::string_view path) const;
  const PageHashes* find_page_hashes(std::string_view path) const;
};

// Decompresses a complete brotli stream of `plainSize` decompressed bytes; nothing when it is
// damaged, cut short, or decodes to any other length.
std::optional<Bytes> brotli_decompress(std::span<const std::uint8_t> compressed,
                                       std::size_t plainSize);

class StaticAssetProvider final : public AssetProvider {
 public:
  // The table only refers to constant data, so it is held by value.
  explicit StaticAssetProvider(const StaticAssetTable& table) : table_(table) {}

  // Every call decompresses again: nothing is cached.
  std::optional<Bytes> get(std::string_view path) const override;
  std::span<const AssetEntry> iterate() const override { return table_.entries; }
  std::vector<HashSource> hash_sources(std::string_view pagePath) const override;

 private:
  StaticAssetTable table_;
};

}  // namespace appshell
