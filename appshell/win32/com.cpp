/*
 * Turns HRESULTs and runtime-allocated wide texts into UTF-8 strings for the program's reports.
 */
#include "appshell/win32/com.hpp"

#include <cstdio>

#include "appshell/base/os_error.hpp"
#include "appshell/base/wide_text.hpp"

namespace appshell::win32 {

std::string hresult_text(HRESULT hr) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
  const std::string message = os_error_message(static_cast<int>(hr));
  // A message beginning "Unknown error" adds nothing, so only the eight-digit hexadecimal code is
  // returned.
  return message.starts_with("Unknown error") ? std::string(code) : message + " (" + code + ")";
}

std::string take_runtime_text(LPWSTR text) {
  if (!text) return {};
  std::string utf8 = from_wide(text);
  // Freed only after from_wide has read it.
  CoTaskMemFree(text);
  return utf8;
}

}  // namespace appshell::win32
