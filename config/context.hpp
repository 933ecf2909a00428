#pragma once
// The product's compiled-in configuration, assembled into the record the shell runs from.
#include <version>
#if defined(__cpp_lib_source_location)
#include <source_location>
#endif

#include "appshell/base/result.hpp"
#include "appshell/core/acl.hpp"
#include "appshell/core/context.hpp"

namespace lumenstart::config {

#if defined(__cpp_lib_source_location)
using SourcePlace = std::source_location;
#else
// clang 14 on libstdc++ 12 (the fuzz build) has no std::source_location; its builtins give
// the same call-site place.
struct SourcePlace {
  static constexpr SourcePlace current(const char* file = __builtin_FILE(),
                                       unsigned line = __builtin_LINE(),
                                       unsigned column = __builtin_COLUMN()) {
    return SourcePlace{file, line, column};
  }
  constexpr const char* file_name() const { return file_; }
  constexpr unsigned line() const { return line_; }
  constexpr unsigned column() const { return column_; }
  const char* file_;
  unsigned line_;
  unsigned column_;
};
#endif

// The whole embedded context, or, when a compiled-in text fails to parse, that failure as
// unwrap_failure words it.
appshell::Result<appshell::EmbeddedContext> build_embedded_context();

// The error of a compiled-in text that failed to parse, as standard error shows it: the unwrap
// failure with the parser's description, then, on a line of its own, where in this program
// it happened.
appshell::Error unwrap_failure(const appshell::Error& error,
                               SourcePlace at = SourcePlace::current());

// The pieces, in the order the context is built from them.
appshell::WindowSettings make_main_window();
appshell::PermissionCatalogue make_permission_catalogue();
appshell::Result<appshell::CapabilityTable> make_capability_table();

}  // namespace lumenstart::config
