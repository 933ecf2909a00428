#include "appshell/base/debug_text.hpp"

#include <glib.h>

#include <cstdio>

#include "appshell/base/utf8.hpp"

namespace appshell {
namespace {

// Grapheme_Extend: the non-spacing and enclosing marks plus Other_Grapheme_Extend.
bool extends_grapheme(char32_t c) {
  switch (g_unichar_type(c)) {
    case G_UNICODE_NON_SPACING_MARK:
    case G_UNICODE_ENCLOSING_MARK:
      return true;
    default:
      break;
  }
  static constexpr char32_t kOther[] = {
      0x09BE, 0x09D7,  0x0B3E,  0x0B57,  0x0BBE,  0x0BD7,  0x0CC2,  0x0CD5, 0x0CD6,
      0x0D3E, 0x0D57,  0x0DCF,  0x0DDF,  0x1B35,  0x200C,  0x302E,  0x302F, 0xFF9E,
      0xFF9F, 0x1133E, 0x11357, 0x114B0, 0x114BD, 0x115AF, 0x11930, 0x1D165};
  for (char32_t o : kOther) {
    if (c == o) return true;
  }
  return (c >= 0x1D16E && c <= 0x1D172) || (c >= 0xE0020 && c <= 0xE007F) ||
         (c >= 0x1F3FB && c <= 0x1F3FF);
}

bool printable(char32_t c) {
  if (c < 0x80) return c >= 0x20 && c != 0x7F;
  if (!g_unichar_isprint(c)) return false;  // controls, formats, unassigned, surrogates
  const GUnicodeType type = g_unichar_type(c);
  return type != G_UNICODE_LINE_SEPARATOR && type != G_UNICODE_PARAGRAPH_SEPARATOR &&
         type != G_UNICODE_PRIVATE_USE;
}

}  // namespace

std::string debug_quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  auto p = reinterpret_cast<const unsigned char*>(text.data());
  const auto end = p + text.size();
  while (p < end) {
    const utf8::Decoded d = utf8::decode_next(p, end);
    const char32_t c = d.code_point;
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case 0:
        out += "\\0";
        break;
      default:
        if (extends_grapheme(c) || !printable(c)) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
          out += buf;
        } else if (d.well_formed) {
          out.append(reinterpret_cast<const char*>(p), d.length);
        } else {
          utf8::append(out, utf8::kReplacement);
        }
    }
    p += d.length;
  }
  out.push_back('"');
  return out;
}

}  // namespace appshell
