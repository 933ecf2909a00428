// The product's generated asset table: what it holds and how the shell serves it.
#include "config/asset_table.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "appshell/core/assets.hpp"
#include "appshell/core/static_assets.hpp"

namespace {

using appshell::AssetEntry;
using appshell::Bytes;
using appshell::HashSource;
namespace fs = std::filesystem;

// Passed to serve_asset as its prefix; the ServeAsset cases expect it back unchanged as
// allowOrigin on every response, found or not.
constexpr std::string_view kPrefix = "appshell://localhost";

std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }

// The three notes serve_asset records for a missing path p, in the order the tests expect: p.html,
// then p/index.html, then the root index.html. For p = "assets" the second reads "Asset `assets`
// not found; fallback to assets/index.html".
std::vector<std::string> fallback_lines(std::string_view p) {
  std::string head = "Asset `" + std::string(p) + "` not found; fallback to ";
  return {head + std::string(p) + ".html", head + std::string(p) + "/index.html",
          head + "index.html"};
}

// Reads the whole file as raw bytes; a missing file gives an empty buffer, which then fails the
// comparison with the served PNG.
Bytes read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The folder the table was generated from, by the same rule as the build.
fs::path dist_folder() {
#ifdef LUMENSTART_GUI
  // A GUI build with the web project present generated the table from its dist output; any other
  // build used the placeholder folder, so the expected bytes must come from the same place.
  if (fs::exists(fs::path(TEST_SOURCE_DIR) / "web/package.json"))
    return fs::path(TEST_SOURCE_DIR) / "web/dist";
#endif
  return fs::path(TEST_SOURCE_DIR) / "tools/assets/placeholder";
}

std::string page_script_path(const appshell::AssetProvider& provider) {
  // Takes the first ".js" entry in iterate() order. An empty result makes the following get fail,
  // and the ASSERT prints the empty path.
  for (const AssetEntry& e : provider.iterate())
    if (e.assetPath.ends_with(".js")) return std::string(e.assetPath);
  return {};
}

// get must give the original file bytes, while iterate exposes the compressed stream and recorded
// plain size those bytes are decoded from.
TEST(AssetTable, GetDecompressesAnewAndIterateKeepsStoredBytes) {
  auto provider = lumenstart::config::make_asset_table();
  auto png = provider->get("/v1-32x32.png");
  ASSERT_TRUE(png);
  EXPECT_EQ(*png, read_file(dist_folder() / "v1-32x32.png"));
  ASSERT_GE(png->size(), 24u);
  // Bytes 0 to 7 are the PNG signature, and bytes 16 to 23 are the IHDR width and height as
  // big-endian 32-bit numbers.
  EXPECT_EQ(text_of(Bytes(png->begin(), png->begin() + 8)), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(text_of(Bytes(png->begin() + 16, png->begin() + 24)),
            std::string("\0\0\0\x20\0\0\0\x20", 8));  // 32 by 32 pixels

  auto entries = provider->iterate();
  // The generated table has seven entries with the PNG at index 5 in iterate order, so adding or
  // renaming an asset changes both numbers.
  ASSERT_EQ(entries.size(), 7u);
  const AssetEntry& stored = entries[5];
  EXPECT_EQ(stored.assetPath, "/v1-32x32.png");
  // Brotli can make incompressible data slightly larger, so the stream only has to stay under the
  // plain size plus 16 bytes.
  EXPECT_LT(stored.compressedBytes.size(), png->size() + 16);
  EXPECT_EQ(stored.plainSize, png->size());
  EXPECT_EQ(appshell::brotli_decompress(stored.compressedBytes, stored.plainSize), png);
  // Each call hands out its own buffer.
  EXPECT_NE(provider->get("/v1-32x32.png")->data(), png->data());
}

// Each page, even an unknown one or the empty path, gets exactly one source, the script hash; the
// generated table carries no per-page hashes.
TEST(AssetTable, PagesHaveOnlyTheScriptHash) {
  auto provider = lumenstart::config::make_asset_table();
  for (std::string_view page : {"/index.html", "/other.html", ""}) {
    SCOPED_TRACE(page);
    auto sources = provider->hash_sources(page);
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(sources[0].kind, HashSource::Kind::Script);
  }
}

// Computes the digest independently with openssl and base64 over a temporary copy of the plain
// script, then compares it with the quoted CSP source.
TEST(AssetTable, ScriptHashIsTheSha256OfThePlainScript) {
  auto provider = lumenstart::config::make_asset_table();
  std::string script_path = page_script_path(*provider);
  auto script = provider->get(script_path);
  ASSERT_TRUE(script) << script_path;

  // mkstemp rewrites the six X characters in place, so the name has to be a writable array.
  char name[] = "/tmp/assets_test_XXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, script->data(), script->size()), static_cast<ssize_t>(script->size()));
  close(fd);
  // base64 -w0 keeps the output on one line, so digest needs no trimming before the comparison.
  std::string command = std::string("openssl dgst -sha256 -binary ") + name + " | base64 -w0";
  std::string digest;
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buf[128];
  while (fgets(buf, sizeof buf, pipe)) digest += buf;
  EXPECT_EQ(pclose(pipe), 0);
  std::remove(name);

  std::string_view source = provider->hash_sources("/index.html")[0].source;
  // 53 = "'sha256-" (8 characters) + 44 base64 characters for a 32-byte digest + the closing quote
  // (1).
  EXPECT_EQ(source.size(), 53u);
  EXPECT_EQ(source, "'sha256-" + digest + "'");
}

TEST(ServeAsset, RequestsMapToEntriesOrFallBackToThePageDocument) {
  auto provider = lumenstart::config::make_asset_table();
  const Bytes document = *provider->get("/index.html");
  const Bytes png = *provider->get("/v1-32x32.png");
  const Bytes font = *provider->get("/fonts/Astronomus-Regular.ttf");

  struct Case {
    std::string uri;
    const Bytes* body;
    std::string type;
    std::string missing;  // p of the three fall-back lines, or empty for none
  };
  const std::string base(kPrefix);
  // Query and fragment are dropped in either order; percent escapes are decoded; "." and empty
  // segments collapse; "%5C" works as a separator; lookup is case sensitive; an invalid %FF
  // becomes U+FFFD; a URI outside the prefix gets the document with no notes.
  const Case cases[] = {
      {base + "/", &document, "text/html", ""},
      {base, &document, "text/html", ""},
      {base + "/index.html?x=1#top", &document, "text/html", ""},
      {base + "/index.html#top?x=1", &document, "text/html", ""},
      {base + "/index%2Ehtml", &document, "text/html", ""},
      {base + "/index", &document, "text/html", ""},  // found as index.html by the first fall-back
      {base + "/assets/", &document, "text/html", "assets"},
      {base + "/no-such.js", &document, "text/html", "no-such.js"},
      {base + "/V1-32x32.png", &document, "text/html", "V1-32x32.png"},
      {base + "/%FF.png", &document, "text/html", "\xEF\xBF\xBD.png"},
      {base + "/.//v1-32x32.png", &png, "image/png", ""},
      {base + "/fonts%5C.%5CAstronomus-Regular.ttf", &font, "application/font-sfnt", ""},
      {"other://host/v1-32x32.png", &document, "text/html", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    appshell::AssetResponse r = appshell::serve_asset(*provider, c.uri, kPrefix);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, *c.body);
    EXPECT_EQ(r.contentType, c.type);
    EXPECT_EQ(r.allowOrigin, kPrefix);
    // "/index" succeeds at the first fallback, index.html, so only the first of the three notes
    // appears.
    if (c.uri == base + "/index") {
      EXPECT_EQ(r.fallbackNotes, std::vector<std::string>{fallback_lines("index")[0]});
    } else {
      EXPECT_EQ(r.fallbackNotes,
                c.missing.empty() ? std::vector<std::string>{} : fallback_lines(c.missing));
    }
    // notFoundNote stays empty because every case ends with a body, either its own entry or the
    // document.
    EXPECT_EQ(r.notFoundNote, "");
  }
}

TEST(ServeAsset, EveryEntryIsServedWithItsContentType) {
  auto provider = lumenstart::config::make_asset_table();
  const std::pair<std::string_view, std::string_view> by_suffix[] = {
      {".js", "text/javascript"}, {".ttf", "application/font-sfnt"},
      {".svg", "image/svg+xml"},  {".html", "text/html"},
      {".css", "text/css"},       {".png", "image/png"},
  };
  // Each entry requested by its own path must be found directly: the type comes from its suffix,
  // the body matches get, and no fallback notes appear.
  for (const AssetEntry& e : provider->iterate()) {
    SCOPED_TRACE(e.assetPath);
    std::string expected;
    for (auto [suffix, type] : by_suffix)
      if (e.assetPath.ends_with(suffix)) expected = type;
    auto r =
        appshell::serve_asset(*provider, std::string(kPrefix) + std::string(e.assetPath), kPrefix);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.contentType, expected);
    EXPECT_EQ(r.body, provider->get(e.assetPath));
    EXPECT_TRUE(r.fallbackNotes.empty());
  }
}

}  // namespace
