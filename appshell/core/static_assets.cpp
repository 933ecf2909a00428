#include "appshell/core/static_assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace appshell {

namespace {

// Bounds the working memory of one decompression apart from its result.
constexpr std::size_t kChunk = 4096;

struct DecoderDeleter {
  void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
};

}  // namespace

const AssetEntry* StaticAssetTable::find_entry(std::string_view path) const {
  auto i = entryIndex.candidate(path);
  if (!i || *i >= entries.size() || entries[*i].assetPath != path) return nullptr;
  return &entries[*i];
}

const PageHashes* StaticAssetTable::find_page_hashes(std::string_view path) const {
  auto i = pageHashIndex.candidate(path);
  if (!i || *i >= pageHashes.size() || pageHashes[*i].pagePath != path) return nullptr;
  return &pageHashes[*i];
}

std::optional<Bytes> brotli_decompress(std::span<const std::uint8_t> compressed) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;

  Bytes result;
  result.reserve(compressed.size());
  std::array<std::uint8_t, kChunk> in{};
  std::array<std::uint8_t, kChunk> out{};
  std::size_t consumed = 0;  // bytes of `compressed` already copied into `in`
  const std::uint8_t* next_in = in.data();
  std::size_t avail_in = 0;

  for (;;) {
    if (avail_in == 0 && consumed < compressed.size()) {
      std::size_t n = std::min(kChunk, compressed.size() - consumed);
      std::memcpy(in.data(), compressed.data() + consumed, n);
      consumed += n;
      next_in = in.data();
      avail_in = n;
    }
    std::uint8_t* next_out = out.data();
    std::size_t avail_out = out.size();
    BrotliDecoderResult r = BrotliDecoderDecompressStream(decoder.get(), &avail_in, &next_in,
                                                          &avail_out, &next_out, nullptr);
    result.append(reinterpret_cast<const char*>(out.data()),
                  static_cast<std::size_t>(next_out - out.data()));
    switch (r) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        return result;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        if (consumed == compressed.size()) return std::nullopt;  // cut short
        break;
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return std::nullopt;
    }
  }
}

std::optional<Bytes> StaticAssetProvider::get(std::string_view path) const {
  const AssetEntry* entry = table_.find_entry(path);
  if (!entry) return std::nullopt;
  return brotli_decompress(entry->compressedBytes);
}

std::vector<HashSource> StaticAssetProvider::hash_sources(std::string_view pagePath) const {
  std::vector<HashSource> sources(table_.scriptHashes.begin(), table_.scriptHashes.end());
  if (const PageHashes* page = table_.find_page_hashes(pagePath)) {
    sources.insert(sources.end(), page->sources.begin(), page->sources.end());
  }
  return sources;
}

}  // namespace appshell
