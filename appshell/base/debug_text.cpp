#include "appshell/base/debug_text.hpp"

#include <algorithm>
#include <cstdio>

#include "appshell/base/escaped_table.hpp"
#include "appshell/base/utf8.hpp"

namespace appshell {
namespace {

bool written_escaped(char32_t c) {
  const auto table = escaped_code_points();
  // The first range that ends at or after `c`.
  const auto it = std::lower_bound(table.begin(), table.end(), c,
                                   [](const CodePointRange& r, char32_t v) { return r.last < v; });
  return it != table.end() && it->first <= c;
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
        if (written_escaped(c)) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
          out += buf;
        } else if (d.well_formed) {
          out.append(reinterpret_cast<const char*>(p), d.length);
        } else {
          utf8::append(out, utf8::kReplacement);
        }
    }
    // An ill-formed run advances by its whole length, so it gives one replacement and not one per
    // byte.
    p += d.length;
  }
  out.push_back('"');
  return out;
}

}  // namespace appshell
