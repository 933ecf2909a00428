/*
 * Serves embedded page files for the web view. serve_asset strips the query, fragment and origin
 * prefix from a request URI, percent-decodes the rest, drops its leading character and turns it
 * into a provider key of "/"-joined segments. When the provider has no such key, it tries the path
 * with ".html", then with "/index.html", then the root "/index.html", and records each try as a
 * note. A body that is found gets its content type from a ".svg" suffix first, then from its
 * leading bytes, then from the path's extension, and defaults to text/html.
 */
#include "appshell/core/assets.hpp"

#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "appshell/base/debug_text.hpp"
#include "appshell/base/utf8.hpp"

namespace appshell {

namespace {

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A "%" without two hex digits after it stays as it is.
std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    // Both hex digits must lie inside the input, so "%4" at the end or "%zz" is copied through as
    // text, while "%41" becomes "A" and the loop skips the two digits.
    if (in[i] == '%' && i + 2 < in.size() && hex_value(in[i + 1]) >= 0 &&
        hex_value(in[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(in[i + 1]) * 16 + hex_value(in[i + 2]));
      i += 2;
    } else {
      out += in[i];
    }
  }
  return out;
}

// "/" plus the segments of `p`; "/" and "\" both separate, empty and "." segments drop out.
std::string asset_key(std::string_view p) {
  std::string key;
  std::size_t start = 0;
  // Looping while start <= size handles the last segment too. For "a//./b\c" the segments are a,
  // "", ".", b and c, and the key is "/a/b/c". A trailing separator only adds an empty segment,
  // which drops out.
  while (start <= p.size()) {
    std::size_t end = p.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = p.size();
    std::string_view segment = p.substr(start, end - start);
    if (!segment.empty() && segment != ".") {
      key += '/';
      key += segment;
    }
    start = end + 1;
  }
  // An input with no kept segment, such as "" or "./", maps to the root key.
  return key.empty() ? "/" : key;
}

bool starts_with_bytes(const Bytes& b, std::string_view magic, std::size_t offset = 0) {
  return b.size() >= offset + magic.size() &&
         std::memcmp(b.data() + offset, magic.data(), magic.size()) == 0;
}

bool starts_with_markup(const Bytes& b) {
  // Tags that mark an HTML document, matched without regard to case and followed by a space
  // or ">" the way browsers sniff them.
  static constexpr std::array<std::string_view, 17> kTags = {"<!doctype html",
                                                             "<html",
                                                             "<head",
                                                             "<script",
                                                             "<iframe",
                                                             "<h1",
                                                             "<div",
                                                             "<font",
                                                             "<table",
                                                             "<a",
                                                             "<style",
                                                             "<title",
                                                             "<b",
                                                             "<body",
                                                             "<br",
                                                             "<p",
                                                             "<!--"};
  // Leading whitespace is skipped, so markup after blank lines still counts.
  std::size_t i = 0;
  while (i < b.size() &&
         (b[i] == ' ' || b[i] == '\t' || b[i] == '\n' || b[i] == '\r' || b[i] == '\f'))
    ++i;
  for (std::string_view tag : kTags) {
    // One byte past the tag must exist, even for "<!--", which then needs no particular byte
    // there.
    if (b.size() < i + tag.size() + 1) continue;
    bool match = true;
    for (std::size_t k = 0; k < tag.size() && match; ++k) {
      char c = static_cast<char>(b[i + k]);
      // Only the input is folded, since the tags are already lower case. "<P>" matches "<p"
      // followed by ">", while "<pre>" matches nothing: "<p" is followed by "r" and no other tag
      // starts that way.
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      match = c == tag[k];
    }
    std::uint8_t after = b[i + tag.size()];
    if (match && (tag == "<!--" || after == ' ' || after == '>')) return true;
  }
  return false;
}

// Magic numbers and markup; nothing when the bytes say nothing more than "some text".
std::optional<std::string_view> sniff(const Bytes& b) {
  if (starts_with_bytes(b, "\x89PNG\r\n\x1a\n")) return "image/png";
  if (starts_with_bytes(b, "\xFF\xD8\xFF")) return "image/jpeg";
  if (starts_with_bytes(b, "GIF87a") || starts_with_bytes(b, "GIF89a")) return "image/gif";
  if (starts_with_bytes(b, "RIFF") && starts_with_bytes(b, "WEBP", 8)) return "image/webp";
  if (starts_with_bytes(b, std::string_view("\x00\x01\x00\x00", 4)) ||
      starts_with_bytes(b, "OTTO") || starts_with_bytes(b, "true") || starts_with_bytes(b, "ttcf"))
    return "application/font-sfnt";
  if (starts_with_bytes(b, "wOFF")) return "application/font-woff";
  if (starts_with_bytes(b, "wOF2")) return "font/woff2";
  if (starts_with_markup(b)) return "text/html";
  return std::nullopt;
}

std::string_view by_extension(std::string_view p) {
  std::size_t dot = p.rfind('.');
  std::size_t slash = p.find_last_of("/\\");
  // No dot, or a dot only in a directory name such as "v1.2/readme", counts as a page: text/html.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return "text/html";
  // Extension matching ignores case, so "LOGO.PNG" gives image/png.
  std::string ext(p.substr(dot + 1));
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 19> kTypes = {{
      {"html", "text/html"},
      {"htm", "text/html"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"css", "text/css"},
      {"json", "application/json"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"ico", "image/vnd.microsoft.icon"},
      {"ttf", "application/font-sfnt"},
      {"otf", "application/font-sfnt"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"txt", "text/plain"},
      {"wasm", "application/wasm"},
  }};
  for (const auto& [e, type] : kTypes)
    if (e == ext) return type;
  // An extension that is not in the table also falls back to text/html.
  return "text/html";
}

std::string content_type(const Bytes& body, std::string_view p) {
  // The ".svg" suffix is tested before sniffing, so an SVG file that opens with "<!--" is not
  // typed text/html. This test is case-sensitive, unlike by_extension.
  if (ends_with(p, ".svg")) return "image/svg+xml";
  // Sniffed bytes override the extension: PNG bytes served under "photo.jpg" are typed image/png.
  if (auto sniffed = sniff(body)) return std::string(*sniffed);
  return std::string(by_extension(p));
}

}  // namespace

AssetResponse serve_asset(const AssetProvider& provider, std::string_view uri,
                          std::string_view prefix) {
  uri = uri.substr(0, uri.find_first_of("?#"));
  // A URI outside the prefix yields an empty path, which serves index.html below. One trailing
  // slash is removed, so "/docs/" and "/docs" look up the same key.
  std::string_view path = uri.starts_with(prefix) ? uri.substr(prefix.size()) : std::string_view{};
  if (path.ends_with('/')) path.remove_suffix(1);

  // Decoding happens before the text is split into segments, so an encoded "%2F" becomes a
  // separator in the key.
  std::string p = utf8::lossy(percent_decode(path));
  if (p.empty()) {
    p = "index.html";
  } else {
    // The leading character goes, whole.
    auto first = reinterpret_cast<const unsigned char*>(p.data());
    // One whole UTF-8 sequence is removed, so a multi-byte first character is never split.
    // Continuing the example, "/app.js" gives p "app.js" and key "/app.js".
    p.erase(0, utf8::decode_next(first, first + p.size()).length);
  }

  AssetResponse response;
  response.allowOrigin = std::string(prefix);
  std::string key = asset_key(p);
  std::optional<Bytes> body = provider.get(key);
  // For p "docs" the tries are "/docs.html", "/docs/index.html" and "/index.html". Each runs only
  // while nothing has been found, and key ends as the one that succeeded.
  const std::array<std::pair<std::string, std::string>, 3> fallbacks = {{
      {p + ".html", asset_key(p + ".html")},
      {p + "/index.html", asset_key(p + "/index.html")},
      {"index.html", "/index.html"},
  }};
  for (const auto& [name, fallback_key] : fallbacks) {
    if (body) break;
    response.fallbackNotes.push_back("Asset `" + p + "` not found; fallback to " + name);
    key = fallback_key;
    body = provider.get(key);
  }

  if (!body) {
    response.notFoundNote = "AssetNotFound(" + debug_quoted(p) + ")";
    response.status = 500;
    response.contentType = "text/plain";
    response.body = "asset not found: " + p;
    return response;
  }

  // This test uses the key that was found, so a fall-back to an .html file also passes through
  // utf8::lossy. The content type still comes from p, so "docs" served from "/docs.html" gets
  // text/html either from its markup or from its extensionless name.
  if (ends_with(key, ".html")) *body = utf8::lossy(std::move(*body));
  response.status = 200;
  response.contentType = content_type(*body, p);
  response.body = std::move(*body);
  return response;
}

}  // namespace appshell
