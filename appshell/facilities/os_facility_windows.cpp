/*
 * Builds the system facts on Windows: the native processor architecture, the running version from
 * the kernel call rather than the manifest-bound one, and the user's locale name as UTF-8.
 */
#include <windows.h>

#include <string>

#include "appshell/base/wide_text.hpp"
#include "appshell/core/paths.hpp"
#include "appshell/facilities/os_facility.hpp"

namespace appshell {
namespace {

std::string machine() {
  SYSTEM_INFO info{};
  GetNativeSystemInfo(&info);
  switch (info.wProcessorArchitecture) {
    case PROCESSOR_ARCHITECTURE_AMD64:
      return "x86_64";
    case PROCESSOR_ARCHITECTURE_ARM64:
      return "aarch64";
    case PROCESSOR_ARCHITECTURE_INTEL:
      return "x86";
    case PROCESSOR_ARCHITECTURE_ARM:
      return "arm";
    default:
      return "unknown";
  }
}

// GetVersionExW answers what the manifest declares, not what runs; the kernel's own call does
// not.
std::string version() {
  using RtlGetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  // RtlGetVersion is looked up at run time; when ntdll or the export is missing, or the call
  // returns nonzero, the version is left empty.
  const auto get = ntdll ? reinterpret_cast<RtlGetVersion>(
                               reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
                         : nullptr;
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (!get || get(&info) != 0) return {};
  return std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion) + "." +
         std::to_string(info.dwBuildNumber);
}

std::string locale_tag() {
  wchar_t name[LOCALE_NAME_MAX_LENGTH];
  const int length = GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH);
  // The length counts the terminating null, so 1 or less (0 on failure) means no name; "en-US"
  // returns 6 and keeps 5 characters.
  if (length <= 1) return {};
  return from_wide(std::wstring_view(name, static_cast<size_t>(length - 1)));
}

}  // namespace

SystemFacts system_facts() {
  return {machine(), "windows", "windows", version(), "exe", locale_tag()};
}

}  // namespace appshell
