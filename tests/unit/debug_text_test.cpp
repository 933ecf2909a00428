#include "appshell/base/debug_text.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "appshell/base/escaped_table.hpp"
#include "appshell/base/utf8.hpp"
#ifndef _WIN32
#include "tools/unicode/escaped_code_points.hpp"  // GLib's character data, on Linux only
#endif

// The generated table as both builds compile it: ranges in order, apart, and within Unicode;
// and what a few kinds of character come out as.
TEST(DebugQuoted, GeneratedTable) {
  const auto table = appshell::escaped_code_points();
  ASSERT_FALSE(table.empty());
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_LE(table[i].first, table[i].last) << i;
    if (i > 0) {
      EXPECT_GT(table[i].first, table[i - 1].last + 1) << i;  // merged when adjacent
    }
  }
  EXPECT_EQ(table.front().first, 0u);
  EXPECT_EQ(table.back().last, 0x10FFFFu);  // the last plane ends in noncharacters

  const std::pair<const char*, const char*> cases[] = {
      {"\x1f\x20\x7e\x7f", R"("\u{1f} ~\u{7f}")"},
      {"\u00a0\u00ad", "\"\u00a0\\u{ad}\""},                   // a space shown, a format hidden
      {"e\u0301\u20dd", R"("e\u{301}\u{20dd}")"},              // non-spacing, enclosing mark
      {"\u09be\U0001F3FB", R"("\u{9be}\u{1f3fb}")"},           // other grapheme extenders
      {"\u0378\ue000\u2029", R"("\u{378}\u{e000}\u{2029}")"},  // unassigned, private, separator
      {"J\u00f6rg \u65e5\u672c \U0001F600", "\"J\u00f6rg \u65e5\u672c \U0001F600\""},
  };
  for (const auto& [text, quoted] : cases) EXPECT_EQ(appshell::debug_quoted(text), quoted);
}

#ifndef _WIN32
// The quoting's character table is made at build time; every code point must come out as GLib's
// character data, read here at run time, says.
TEST(DebugQuoted, EveryCodePointAsGlibClassifiesIt) {
  int mismatches = 0;
  for (char32_t c = 0; c <= 0x10FFFF && mismatches < 10; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;  // not encodable in UTF-8
    std::string text;
    appshell::utf8::append(text, c);
    std::string expected = "\"";
    switch (c) {
      case '\\':
        expected += "\\\\";
        break;
      case '"':
        expected += "\\\"";
        break;
      case '\t':
        expected += "\\t";
        break;
      case '\r':
        expected += "\\r";
        break;
      case '\n':
        expected += "\\n";
        break;
      case 0:
        expected += "\\0";
        break;
      default:
        if (lumenstart::tools::written_escaped(c)) {
          char hex[16];
          std::snprintf(hex, sizeof hex, "\\u{%x}", static_cast<unsigned>(c));
          expected += hex;
        } else {
          expected += text;
        }
    }
    expected += '"';
    const std::string quoted = appshell::debug_quoted(text);
    if (quoted != expected) {
      ++mismatches;
      ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(c) << ": " << quoted << " is not "
                    << expected;
    }
  }
}
#endif
