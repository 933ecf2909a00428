/*
 * Finds the runtime's client library from the folder the registry names, loads it and resolves its
 * environment entry point. registry_text reads the folder for one hive and view, and
 * find_webview2_runtime tries the machine's first and then the user's. Each missing piece becomes
 * an error that ends with kGetRuntime.
 */
#include "appshell/win32/webview2_runtime.hpp"

#include <windows.h>

#include <optional>

#include "appshell/base/os_error.hpp"
#include "appshell/base/utf8_path.hpp"
#include "appshell/base/wide_text.hpp"

namespace appshell::win32 {
namespace {

// The string value, or nothing when the key or the value is missing or empty.
std::optional<std::wstring> registry_text(HKEY root, REGSAM view) {
  // Stays null when the key cannot be opened, so nothing needs closing on that path.
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, kRuntimeClientStateKey, 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS)
    return std::nullopt;
  std::wstring text = system_text([key](wchar_t* buffer, std::uint32_t size) -> std::uint32_t {
    DWORD type = 0;
    // The registry counts bytes and the buffer counts wide characters, so a size of 260 is offered
    // as 520 bytes.
    DWORD bytes = size * sizeof(wchar_t);
    const LSTATUS status = RegQueryValueExW(key, kRuntimeFolderValue, nullptr, &type,
                                            reinterpret_cast<BYTE*>(buffer), &bytes);
    // The buffer is too small, so the lambda returns the needed size in characters plus one for a
    // terminator; for example, 100 bytes asks for 51.
    if (status == ERROR_MORE_DATA) return static_cast<std::uint32_t>(bytes / sizeof(wchar_t) + 1);
    // A value of another type, such as a number, counts as no text.
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return 0;
    std::uint32_t length = bytes / sizeof(wchar_t);
    while (length > 0 && buffer[length - 1] == L'\0') --length;  // stored with or without one
    return length;
  });
  // Closed after the read whatever its outcome, since the text no longer needs the key.
  RegCloseKey(key);
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace

Result<WebView2Runtime> find_webview2_runtime() {
  // A machine-wide install registers in the 32-bit view of the machine's hive, a per-user one
  // in the user's.
  std::optional<std::wstring> folder = registry_text(HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY);
  if (!folder) folder = registry_text(HKEY_CURRENT_USER, 0);
  if (!folder) {
    return make_error(std::string(kRuntimeName) + " is not installed (no runtime is registered); " +
                      std::string(kGetRuntime));
  }
  WebView2Runtime runtime;
  runtime.library = std::filesystem::path(*folder) / kRuntimeClientLibrary;
  // Its own dependencies are found beside it.
  HMODULE module = LoadLibraryExW(runtime.library.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module) {
    return make_error(std::string(kRuntimeName) + "'s client library " +
                      path_to_utf8(runtime.library) +
                      " cannot be loaded: " + os_error_text(static_cast<int>(GetLastError())) +
                      "; " + std::string(kGetRuntime));
  }
  // GetProcAddress returns a generic procedure pointer; going through void* gives the typed entry
  // point.
  runtime.create_environment =
      reinterpret_cast<webview2::CreateWebViewEnvironmentWithOptionsInternal>(
          reinterpret_cast<void*>(GetProcAddress(module, kRuntimeEntryPoint)));
  if (!runtime.create_environment) {
    // Freed only on this failure; on success the handle is dropped without FreeLibrary, so the
    // library stays loaded.
    FreeLibrary(module);
    return make_error(std::string(kRuntimeName) + "'s client library " +
                      path_to_utf8(runtime.library) + " has no entry point " + kRuntimeEntryPoint +
                      "; " + std::string(kGetRuntime));
  }
  return runtime;
}

}  // namespace appshell::win32
