/*
 * Rebuilds bytes as valid UTF-8: ASCII runs are copied in bulk, well-formed characters byte for
 * byte, and each ill-formed subsequence becomes one U+FFFD.
 */
#include "appshell/base/utf8.hpp"

namespace appshell::utf8 {

std::string replace_ill_formed(std::string_view bytes) {
  std::string out;
  // Half again the input, since a one-byte ill-formed unit grows to three bytes.
  out.reserve(bytes.size() + bytes.size() / 2);
  auto p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto end = p + bytes.size();
  while (p < end) {
    const auto ascii_end = skip_ascii(p, end);
    out.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(ascii_end - p));
    p = ascii_end;
    if (p == end) break;
    const Decoded d = decode_next(p, end);
    if (d.well_formed) {
      out.append(reinterpret_cast<const char*>(p), d.length);
    } else {
      append(out, kReplacement);
    }
    p += d.length;
  }
  return out;
}

}  // namespace appshell::utf8
