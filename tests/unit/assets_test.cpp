/*
 * Tests the asset provider, its hash sources and serve_asset against small tables built here
 * instead of the generated one. make_table takes brotli streams made by compress, keeps paths,
 * streams, entries, index slots and hash lists in an OwnedTable, and assembles the
 * StaticAssetTable from them with index_over building a collision-free index. Damaged, truncated
 * and mis-sized streams check that get returns bytes only for a stream that decodes completely to
 * its recorded size. The serve_asset cases cover lossy UTF-8 for HTML pages and the 500 answer
 * given when even the document will not decompress.
 */
#include "appshell/core/assets.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "appshell/core/static_assets.hpp"

namespace {

using appshell::AssetEntry;
using appshell::Bytes;
using appshell::HashSource;
using appshell::StaticAssetProvider;
using appshell::StaticAssetTable;
namespace fs = std::filesystem;

constexpr std::string_view kPrefix = "appshell://localhost";

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }
std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }

// A brotli stream as the table stores it.
using Stream = std::vector<std::uint8_t>;

// Sizes the buffer to the encoder's worst case plus 16 bytes, compresses at quality 5 by default,
// then shrinks to the size actually written; a failed compress records a test failure.
Stream compress(const Bytes& plain, int quality = 5) {
  Stream out(BrotliEncoderMaxCompressedSize(plain.size()) + 16);
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(
      quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
      reinterpret_cast<const std::uint8_t*>(plain.data()), &size, out.data()));
  out.resize(size);
  return out;
}

// An entry of a test table: its stream and the plain size recorded beside it.
struct File {
  std::string path;
  Stream stream;
  // Can be set apart from what the stream decodes to, which the recorded-less and recorded-more
  // cases depend on.
  std::size_t plainSize;
};

File packed(std::string path, const Bytes& plain) {
  // The normal case, in which the stream and the recorded size agree.
  return {std::move(path), compress(plain), plain.size()};
}

// A table over test data, indexed the same way as the generated one.
struct OwnedTable {
  // The vectors hold the data that entries, the two indexes and the hash lists are built from, so
  // they live as long as table.
  std::vector<std::string> paths;
  std::vector<Stream> streams;
  std::vector<AssetEntry> entries;
  std::vector<std::uint16_t> slots;
  std::vector<HashSource> scriptHashes;
  std::vector<std::string> pagePaths;
  std::vector<std::vector<HashSource>> pageSources;
  std::vector<appshell::PageHashes> pages;
  std::vector<std::uint16_t> pageSlots;
  StaticAssetTable table;
};

// Tries seeds until every key hashes to its own slot in a power-of-two table at least twice the
// key count. For 3 keys the size doubles 1, 2, 4, 8 and stops at 8, since 4 < 6. Masking with size
// - 1 picks the slot because size is a power of two. Slots hold key indices, with kEmptySlot
// elsewhere.
appshell::PerfectIndex index_over(const std::vector<std::string>& keys,
                                  std::vector<std::uint16_t>& slots) {
  // With no keys there is nothing to place, so a default index is returned and slots is left as it
  // is.
  if (keys.empty()) return {};
  std::size_t size = 1;
  while (size < keys.size() * 2) size *= 2;
  for (std::uint64_t seed = 0;; ++seed) {
    slots.assign(size, appshell::PerfectIndex::kEmptySlot);
    bool clash = false;
    // The first clash ends this seed; the next seed starts again from a table of empty slots.
    for (std::size_t i = 0; i < keys.size() && !clash; ++i) {
      auto& slot = slots[appshell::asset_path_hash(keys[i], seed) & (size - 1)];
      clash = slot != appshell::PerfectIndex::kEmptySlot;
      slot = static_cast<std::uint16_t>(i);
    }
    if (!clash) return {seed, slots};
  }
}

std::unique_ptr<OwnedTable> make_table(std::vector<File> files,
                                       std::vector<std::pair<std::string, HashSource>> pages = {}) {
  auto t = std::make_unique<OwnedTable>();
  for (File& f : files) {
    t->paths.push_back(f.path);
    t->streams.push_back(std::move(f.stream));
  }
  // Entries are made in a second pass, once all paths and streams are stored, pairing entry i with
  // path i and stream i.
  for (std::size_t i = 0; i < t->paths.size(); ++i)
    t->entries.push_back({t->paths[i], t->streams[i], files[i].plainSize});
  // Every test table gets this single script hash, so hash_sources puts it first for any page.
  t->scriptHashes.push_back({HashSource::Kind::Script, "'sha256-test'"});
  for (auto& [path, source] : pages) {
    t->pagePaths.push_back(path);
    t->pageSources.push_back({source});
  }
  for (std::size_t i = 0; i < t->pagePaths.size(); ++i)
    t->pages.push_back({t->pagePaths[i], t->pageSources[i]});
  t->table = {.entries = t->entries,
              .entryIndex = index_over(t->paths, t->slots),
              .scriptHashes = t->scriptHashes,
              .pageHashes = t->pages,
              .pageHashIndex = index_over(t->pagePaths, t->pageSlots)};
  return t;
}

// Random letters: they compress poorly, so both the stream and the plain text are large.
Bytes noisy_text(std::size_t n) {
  // The fixed seed 7 gives the same text on every run, so the stream sizes asserted below stay
  // stable.
  std::mt19937 rng(7);
  Bytes b(n, '\0');
  for (auto& c : b) c = static_cast<char>('a' + rng() % 26);
  return b;
}

// The window-size field 0x11 is reserved, so the decoder rejects the stream at once.
Stream damaged(Stream stream) {
  // Keeps only the top bit of the first byte and writes 0x11 into the remaining bits.
  stream[0] = static_cast<std::uint8_t>((stream[0] & 0x80) | 0x11);
  return stream;
}

Stream truncated(Stream stream, std::size_t keep) {
  // Keeps the first keep bytes; the rest of the stream is lost.
  stream.resize(keep);
  return stream;
}

std::vector<std::string> fallback_lines(std::string_view p) {
  std::string head = "Asset `" + std::string(p) + "` not found; fallback to ";
  return {head + std::string(p) + ".html", head + std::string(p) + "/index.html",
          head + "index.html"};
}

// A path is served only when its stream decodes completely to exactly the recorded size; damaged,
// truncated, empty or mis-sized streams yield nullopt. Lookups are exact: case, a trailing slash
// and a missing leading slash all miss.
TEST(StaticAssets, GetFindsOnlyWholeStreamsUnderTheExactPath) {
  const Bytes big = noisy_text(200'000);
  const Stream big_stream = compress(big);
  // Over 100000 bytes means both the half cut and the one-byte-short cut end inside the stream.
  ASSERT_GT(big_stream.size(), 100'000u);
  auto t = make_table({{"/big.txt", big_stream, big.size()},
                       packed("/empty.txt", {}),
                       {"/damaged.txt", damaged(big_stream), big.size()},
                       {"/half.txt", truncated(big_stream, big_stream.size() / 2), big.size()},
                       {"/short.txt", truncated(big_stream, big_stream.size() - 1), big.size()},
                       {"/nothing.txt", {}, 0},
                       // A whole stream under a wrong recorded size is refused, not served cut
                       // short or padded.
                       {"/recorded-less.txt", big_stream, big.size() - 1},
                       {"/recorded-more.txt", big_stream, big.size() + 1}});
  StaticAssetProvider provider(t->table);

  struct Case {
    std::string path;
    std::optional<Bytes> expected;
  };
  const Case cases[] = {
      {"/big.txt", big},
      {"/empty.txt", Bytes{}},
      {"/damaged.txt", std::nullopt},
      {"/half.txt", std::nullopt},
      {"/short.txt", std::nullopt},
      {"/nothing.txt", std::nullopt},
      {"/recorded-less.txt", std::nullopt},
      {"/recorded-more.txt", std::nullopt},
      {"/BIG.txt", std::nullopt},
      {"/big.txt/", std::nullopt},
      {"big.txt", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(provider.get(c.path), c.expected);
  }

  // A table with no files: get finds nothing and iterate yields no entries.
  auto none = make_table({});
  StaticAssetProvider empty(none->table);
  EXPECT_EQ(empty.get("/index.html"), std::nullopt);
  EXPECT_TRUE(empty.iterate().empty());
}

// The table-wide script hash comes first and the page's own sources after it. "/A.html" shows that
// page lookup is case sensitive and that an unknown page still gets the script hash.
TEST(StaticAssets, HashSourcesListTheScriptHashThenThePagesOwn) {
  auto t = make_table({}, {{"/a.html", {HashSource::Kind::Style, "'sha256-style'"}}});
  StaticAssetProvider provider_with_pages(t->table);
  auto a = provider_with_pages.hash_sources("/a.html");
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0].source, "'sha256-test'");
  EXPECT_EQ(a[1].source, "'sha256-style'");
  EXPECT_EQ(provider_with_pages.hash_sources("/A.html").size(), 1u);
}

// The ".html" body is decoded as UTF-8 with invalid sequences replaced: the lone \xFF gives one
// U+FFFD and the cut-off \xE2\x82 another. The ".bin" body comes back exactly as stored.
TEST(ServeAsset, HtmlPassesThroughLossyUtf8AndOtherFilesStayByteExact) {
  const Bytes raw = bytes_of("<p>caf\xC3\xA9 \xFF\xE2\x82</p>");
  auto t = make_table({packed("/index.html", raw), packed("/data.bin", raw)});
  StaticAssetProvider provider(t->table);

  auto page = appshell::serve_asset(provider, std::string(kPrefix) + "/index.html", kPrefix);
  EXPECT_EQ(text_of(page.body), "<p>caf\xC3\xA9 \xEF\xBF\xBD\xEF\xBF\xBD</p>");
  auto data = appshell::serve_asset(provider, std::string(kPrefix) + "/data.bin", kPrefix);
  EXPECT_EQ(data.body, raw);
  EXPECT_EQ(data.contentType, "text/html");  // markup sniffed before the unknown extension
}

// Each broken document (damaged, one byte short, or recorded one byte too large) makes the
// fallback chain end in a 500 text/plain answer.
TEST(ServeAsset, ADocumentThatWillNotDecompressGivesTheNotFoundAnswer) {
  const Bytes plain = bytes_of("<!doctype html><p>hi</p>");
  const Stream stream = compress(plain);
  for (const File& document :
       {File{"/index.html", damaged(stream), plain.size()},
        File{"/index.html", truncated(stream, stream.size() - 1), plain.size()},
        File{"/index.html", stream, plain.size() + 1}}) {
    auto t = make_table({document});
    StaticAssetProvider provider(t->table);
    // The error's debug form escapes the quote, and the combining mark after "b" as well.
    auto r = appshell::serve_asset(provider, std::string(kPrefix) + "/a\"b%CC%81", kPrefix);
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.contentType, "text/plain");
    EXPECT_EQ(r.allowOrigin, kPrefix);
    // "%CC%81" decodes to U+0301 after "b", and the leading slash is not part of the reported
    // name.
    EXPECT_EQ(text_of(r.body), "asset not found: a\"b\u0301");
    EXPECT_EQ(r.fallbackNotes, fallback_lines("a\"b\u0301"));
    EXPECT_EQ(r.notFoundNote, "AssetNotFound(\"a\\\"b\\u{301}\")");
  }
}

}  // namespace
