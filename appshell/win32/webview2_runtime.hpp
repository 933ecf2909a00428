#pragma once
// Finds the installed WebView2 Runtime the way the platform's own loader does: its folder in the
// registry, its client library in that folder, the library's entry point. Windows build only.
#include <filesystem>
#include <string>
#include <string_view>

#include "appshell/base/result.hpp"
#include "appshell/win32/webview2.hpp"

namespace appshell::win32 {

// Where the stable runtime registers its folder (HKLM's 32-bit view, then HKCU), and the name
// of the value.
inline constexpr wchar_t kRuntimeClientStateKey[] =
    L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
inline constexpr wchar_t kRuntimeFolderValue[] = L"EBWebView";
// The client library below the runtime's folder.
inline constexpr wchar_t kRuntimeClientLibrary[] = L"EBWebView\\x64\\EmbeddedBrowserWebView.dll";
inline constexpr char kRuntimeEntryPoint[] = "CreateWebViewEnvironmentWithOptionsInternal";

inline constexpr std::string_view kRuntimeName = "the Microsoft Edge WebView2 Runtime";
// How a user gets the runtime; every failure to start it ends with this.
inline constexpr std::string_view kGetRuntime =
    "install the Microsoft Edge WebView2 Runtime (Evergreen) from "
    "https://go.microsoft.com/fwlink/p/?LinkId=2124703 and start the program again";

struct WebView2Runtime {
  std::filesystem::path library;
  // The library stays loaded for the rest of the process: the runtime's objects may be
  // released after ours are gone.
  webview2::CreateWebViewEnvironmentWithOptionsInternal create_environment = nullptr;
};

// The registered runtime's client library, loaded, with its entry point. Fails with a text that
// names what is missing and ends with kGetRuntime.
Result<WebView2Runtime> find_webview2_runtime();

}  // namespace appshell::win32
