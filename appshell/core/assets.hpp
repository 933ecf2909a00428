#pragma once
// The embedded page files and how the shell serves them.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "appshell/core/ipc.hpp"

namespace appshell {

struct HashSource {
  enum class Kind { Script, Style } kind;
  std::string_view source;
};

struct AssetEntry {
  std::string_view assetPath;
  std::span<const std::uint8_t> compressedBytes;
  // The length of the decompressed bytes, recorded when the table is built, so that a get
  // decodes in one call into a buffer of that size.
  std::size_t plainSize;
};

// What the shell reads the embedded files through.
class AssetProvider {
 public:
  virtual ~AssetProvider() = default;
  virtual void setup() {}
  virtual std::optional<Bytes> get(std::string_view path) const = 0;
  virtual std::span<const AssetEntry> iterate() const = 0;
  virtual std::vector<HashSource> hash_sources(std::string_view pagePath) const = 0;
};

struct AssetResponse {
  int status = 200;
  std::string contentType;
  std::string allowOrigin;
  Bytes body;
  // Serving logs nothing itself. These are its records for the caller's log, under
  // kAssetLogTarget: each fall-back taken, in order, at Debug level, and with status 500 the
  // missing asset at Error level.
  std::vector<std::string> fallbackNotes;
  std::string notFoundNote;
};

inline constexpr std::string_view kAssetLogTarget = "appshell::core::assets";

// Turns a request URI of the web view into a response from the provider. `prefix` is the
// scheme-and-host text of the embedded origin (kOrigin: "appshell://localhost" on Linux,
// "http://appshell.localhost" on Windows).
AssetResponse serve_asset(const AssetProvider& provider, std::string_view uri,
                          std::string_view prefix);

}  // namespace appshell
