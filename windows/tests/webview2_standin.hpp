#pragma once
// For the suites that run the web view against the stand-in runtime (webview2_standin.cpp): its
// place in the build tree, its driving exports, and a per-process view of the registry.
#include <gtest/gtest.h>
#include <windows.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "windows/tests/shell_support.hpp"

namespace wintest {

// The registered runtime folder (its last component the version) and the library in it.
inline std::wstring standin_runtime_folder() {
  return own_folder() + L"\\webview2-standin\\120.0.2210.91";
}
inline std::wstring standin_library() {
  return standin_runtime_folder() + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
}

// The stand-in's driving exports, in the library the program loaded (or loads it first from its
// registered place, the same module the program then finds).
class StandIn {
 public:
  StandIn() {
    module_ = GetModuleHandleW(L"EmbeddedBrowserWebView.dll");
    if (!module_) module_ = LoadLibraryW(standin_library().c_str());
    if (!module_) return;
    reset_ = find<void (*)()>("StandInReset");
    configure_ = find<void (*)(const char*)>("StandInConfigure");
    act_ = find<void (*)(const char*)>("StandInAct");
    record_ = find<std::size_t (*)(char*, std::size_t)>("StandInRecord");
    check_ = find<std::size_t (*)(char*, std::size_t)>("StandInCheck");
  }
  bool loaded() const { return reset_ && configure_ && act_ && record_ && check_; }

  void reset() const { reset_(); }
  // Failure results: "environmentResult", "environmentCompleted", "controllerCompleted",
  // "executeScript"; "newerController": true for a runtime with ICoreWebView2Controller4.
  void configure(const nlohmann::json& settings) const { configure_(settings.dump().c_str()); }
  // A page action, delivered through the calling thread's message loop.
  void act(const nlohmann::json& action) const { act_(action.dump().c_str()); }
  std::vector<nlohmann::json> record() const {
    std::string text(record_(nullptr, 0) + 1, '\0');
    text.resize(record_(text.data(), text.size()));
    return nlohmann::json::parse(text).get<std::vector<nlohmann::json>>();
  }
  // The runtime's account once the program has let go of its web view: "faults", the objects
  // still "held", "unfreedStrings" and "unclosedControllers". Starts the account afresh.
  nlohmann::json check() const {
    std::string text(1 << 16, '\0');
    const std::size_t length = check_(text.data(), text.size());
    if (length >= text.size()) return {{"faults", {"the check's report is too long"}}};
    text.resize(length);
    return nlohmann::json::parse(text);
  }
  // The entries with `field` equal to `value` ("call" or "event" and a name).
  std::vector<nlohmann::json> entries(const char* field, const std::string& value) const {
    std::vector<nlohmann::json> found;
    for (auto& e : record())
      if (e.value(field, "") == value) found.push_back(std::move(e));
    return found;
  }

 private:
  // Through the generic function type, which converts to any other.
  template <class Function>
  Function find(const char* name) const {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module_, name)));
  }
  HMODULE module_ = nullptr;
  void (*reset_)() = nullptr;
  void (*configure_)(const char*) = nullptr;
  void (*act_)(const char*) = nullptr;
  std::size_t (*record_)(char*, std::size_t) = nullptr;
  std::size_t (*check_)(char*, std::size_t) = nullptr;
};

// No call of the program was refused: each came from the web view's thread, none after Close.
inline void expect_no_refused_calls(const std::vector<nlohmann::json>& record) {
  for (const auto& e : record) {
    EXPECT_FALSE(e.contains("offThread")) << e.dump();
    EXPECT_FALSE(e.contains("afterClose")) << e.dump();
  }
}

// What a clean account looks like: nothing wrong, nothing held, all freed and closed. `held` lists
// what the program may keep to its end (a process's environment).
inline void expect_clean(const nlohmann::json& account,
                         const nlohmann::json& held = nlohmann::json::array()) {
  EXPECT_EQ(account.value("faults", nlohmann::json::array()), nlohmann::json::array());
  EXPECT_EQ(account.value("held", nlohmann::json()), held) << "objects the program never released";
  EXPECT_EQ(account.value("unfreedStrings", -1), 0) << "strings the program never freed";
  EXPECT_EQ(account.value("unclosedControllers", -1), 0) << "controllers the program never closed";
}

// The body of a recorded response (hex in the record) as bytes.
inline std::string unhex(const std::string& text) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2)
    bytes += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
  return bytes;
}

}  // namespace wintest
