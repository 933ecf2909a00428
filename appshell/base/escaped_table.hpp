#pragma once
// The code points that the debug quoting writes as \u{hex}: those that are not printable and
// those that extend the character before them. The table is generated at build time from
// GLib's character data (tools/unicode).
#include <span>

namespace appshell {

struct CodePointRange {
  char32_t first;
  char32_t last;  // included
};

// Sorted and disjoint.
std::span<const CodePointRange> escaped_code_points();

}  // namespace appshell
