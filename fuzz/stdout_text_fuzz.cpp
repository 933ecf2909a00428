// Child output as the page gets it: any bytes come back as valid UTF-8 with no White_Space
// at either end, and text that already is so comes back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "src/text.hpp"

namespace {

struct CodePoint {
  char32_t value = 0;
  std::size_t length = 0;  // 0: ill-formed
};

// Strict decoding, written apart from the code under test so that both are checked.
CodePoint decode_at(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = b(i);
  if (lead < 0x80) return {lead, 1};
  std::size_t n = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if ((lead & 0xE0) == 0xC0) {
    n = 2, cp = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    n = 3, cp = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    n = 4, cp = lead & 0x07, min = 0x10000;
  } else {
    return {};
  }
  if (i + n > s.size()) return {};
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return {};
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {};
  return {cp, n};
}

bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const CodePoint c = decode_at(s, i);
    if (c.length == 0) return false;
    i += c.length;
  }
  return true;
}

bool white_space(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Valid UTF-8 only.
char32_t first_code_point(std::string_view s) { return decode_at(s, 0).value; }
char32_t last_code_point(std::string_view s) {
  std::size_t i = s.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  return decode_at(s, i).value;
}

void require(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string out = lumenstart::stdout_text(input);

  require(valid_utf8(out));
  if (!out.empty()) {
    require(!white_space(first_code_point(out)));
    require(!white_space(last_code_point(out)));
  }
  if (valid_utf8(input)) {
    // Valid text is only trimmed: what is left is a piece of the input.
    require(input.find(out) != std::string::npos);
    if (input.empty() ||
        (!white_space(first_code_point(input)) && !white_space(last_code_point(input)))) {
      require(out == input);
    }
  } else {
    // Each ill-formed piece becomes U+FFFD, which is no white space and so stays.
    require(out.find("\xEF\xBF\xBD") != std::string::npos);
  }
  // The result is already in its final form.
  require(lumenstart::stdout_text(out) == out);
  return 0;
}
