#pragma once
// UTF-8 decoding with the Unicode Standard's U+FFFD practice: each maximal ill-formed
// subsequence (the longest prefix of a well-formed sequence, at least one byte) is one
// replacement.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace appshell::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

struct Decoded {
  char32_t code_point;
  std::uint8_t length;  // bytes consumed, 1 to 4
  bool well_formed;
};

inline Decoded decode_next(const unsigned char* p, const unsigned char* end) {
  const unsigned b0 = p[0];
  if (b0 < 0x80) return {b0, 1, true};
  unsigned need;
  unsigned lo = 0x80, hi = 0xBF;
  char32_t cp;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {kReplacement, 1, false};
  }
  std::uint8_t used = 1;
  for (unsigned i = 0; i < need; ++i) {
    if (p + used >= end) return {kReplacement, used, false};
    const unsigned b = p[used];
    if (b < lo || b > hi) return {kReplacement, used, false};
    cp = (cp << 6) | (b & 0x3F);
    ++used;
    lo = 0x80;
    hi = 0xBF;
  }
  return {cp, used, true};
}

// The first byte of the character that holds byte `pos` of `text`: `pos` itself, or up to three
// continuation bytes back.
inline std::size_t char_start(std::string_view text, std::size_t pos) {
  const std::size_t floor = pos > 3 ? pos - 3 : 0;
  while (pos > floor && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) --pos;
  return pos;
}

// Skips ASCII a word at a time; returns the first position holding a byte >= 0x80.
inline const unsigned char* skip_ascii(const unsigned char* p, const unsigned char* end) {
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  while (end - p >= 32) {
    std::uint64_t a, b, c, d;
    std::memcpy(&a, p, 8);
    std::memcpy(&b, p + 8, 8);
    std::memcpy(&c, p + 16, 8);
    std::memcpy(&d, p + 24, 8);
    if (((a | b | c | d) & kHigh) != 0) break;
    p += 32;
  }
  while (p < end && *p < 0x80) ++p;
  return p;
}

inline bool is_valid(std::string_view text) {
  auto p = reinterpret_cast<const unsigned char*>(text.data());
  const auto end = p + text.size();
  for (;;) {
    p = skip_ascii(p, end);
    if (p == end) return true;
    const Decoded d = decode_next(p, end);
    if (!d.well_formed) return false;
    p += d.length;
  }
}

// `bytes`, which hold an ill-formed subsequence, with each one replaced by one U+FFFD.
std::string replace_ill_formed(std::string_view bytes);

// `bytes` as valid UTF-8, each maximal ill-formed subsequence replaced by one U+FFFD.
// Well-formed input comes back as it is, without a copy.
inline std::string lossy(std::string bytes) {
  if (is_valid(bytes)) return bytes;
  return replace_ill_formed(bytes);
}

inline void append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace appshell::utf8
