#pragma once
// Which code points the debug quoting writes as \u{hex}, from GLib's character data. The table
// generator runs this at build time, so the program itself carries no GLib.
#include <glib.h>

namespace lumenstart::tools {

// Grapheme_Extend: the non-spacing and enclosing marks plus Other_Grapheme_Extend, which GLib
// does not give.
inline bool extends_grapheme(char32_t c) {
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

inline bool printable(char32_t c) {
  if (c < 0x80) return c >= 0x20 && c != 0x7F;
  if (!g_unichar_isprint(c)) return false;  // controls, formats, unassigned, surrogates
  const GUnicodeType type = g_unichar_type(c);
  return type != G_UNICODE_LINE_SEPARATOR && type != G_UNICODE_PARAGRAPH_SEPARATOR &&
         type != G_UNICODE_PRIVATE_USE;
}

inline bool written_escaped(char32_t c) { return extends_grapheme(c) || !printable(c); }

}  // namespace lumenstart::tools
