/*
 * Answers asset and hash-source lookups from the build-time tables. Each lookup takes the single
 * position the perfect index offers and accepts it only when the stored path equals the one asked
 * for. get then decodes that entry's brotli bytes into a new buffer of the recorded size.
 */
#include "appshell/core/static_assets.hpp"

#include <brotli/decode.h>

#include <vector>

namespace appshell {

const AssetEntry* StaticAssetTable::find_entry(std::string_view path) const {
  auto i = entryIndex.candidate(path);
  // The index sends any string to some slot, so an unknown path can land on a real entry's
  // position. The bounds check and the path comparison turn that into nullptr.
  if (!i || *i >= entries.size() || entries[*i].assetPath != path) return nullptr;
  return &entries[*i];
}

const PageHashes* StaticAssetTable::find_page_hashes(std::string_view path) const {
  auto i = pageHashIndex.candidate(path);
  if (!i || *i >= pageHashes.size() || pageHashes[*i].pagePath != path) return nullptr;
  return &pageHashes[*i];
}

std::optional<Bytes> brotli_decompress(std::span<const std::uint8_t> compressed,
                                       std::size_t plainSize) {
  // One call straight into a buffer of the recorded size: no intermediate copies, and the
  // result never grows.
  Bytes result(plainSize, '\0');
  std::size_t size = result.size();
  if (BrotliDecoderDecompress(compressed.size(), compressed.data(), &size,
                              reinterpret_cast<std::uint8_t*>(result.data())) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      size != plainSize)
    return std::nullopt;  // damaged, cut short, or not the size the table records
  return result;
}

std::optional<Bytes> StaticAssetProvider::get(std::string_view path) const {
  const AssetEntry* entry = table_.find_entry(path);
  if (!entry) return std::nullopt;
  return brotli_decompress(entry->compressedBytes, entry->plainSize);
}

std::vector<HashSource> StaticAssetProvider::hash_sources(std::string_view pagePath) const {
  // Script hashes shared by every page come first, then the page's own. A page with no row of its
  // own gets only the shared ones.
  std::vector<HashSource> sources(table_.scriptHashes.begin(), table_.scriptHashes.end());
  if (const PageHashes* page = table_.find_page_hashes(pagePath)) {
    sources.insert(sources.end(), page->sources.begin(), page->sources.end());
  }
  return sources;
}

}  // namespace appshell
