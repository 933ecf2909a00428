// The shell facility's open on Windows: an address reaches the system's registered handler
// through ShellExecuteExW as exactly one argument, unchanged from the encoded address, whatever
// the page gave. The handler is argv_recorder, registered for the tel and http schemes while
// the suite runs (the previous handlers are put back afterwards). These two schemes are this
// suite's alone: the shell facility's suite, which may run at the same time in the same prefix,
// opens through mailto.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "appshell/facilities/shell_facility.hpp"
#include "appshell/facilities/shell_facility_platform.hpp"
#include "windows/tests/shell_support.hpp"

namespace {

using namespace std::chrono_literals;

const std::wstring kRecord = wintest::own_folder() + L"\\argv.json";

std::optional<std::wstring> read_default(const std::wstring& key) {
  wchar_t value[2048];
  DWORD size = sizeof value;
  if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, value, &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  return std::wstring(value);
}

void write_default(const std::wstring& key, const std::wstring& value) {
  HKEY h = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &h,
                            nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(h, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(h);
}

class ShellOpen : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::wstring command = L"\"" + wintest::own_folder() + L"\\argv_recorder.exe\" \"%1\"";
    for (const wchar_t* scheme : {L"tel", L"http"}) {
      const std::wstring key = std::wstring(scheme) + L"\\shell\\open\\command";
      saved_.emplace_back(key, read_default(key));
      write_default(scheme, L"URL:stand-in");
      HKEY h = nullptr;
      RegOpenKeyExW(HKEY_CLASSES_ROOT, scheme, 0, KEY_WRITE, &h);
      RegSetValueExW(h, L"URL Protocol", 0, REG_SZ, reinterpret_cast<const BYTE*>(L""),
                     sizeof(wchar_t));
      RegCloseKey(h);
      write_default(key, command);
    }
  }
  static void TearDownTestSuite() {
    for (const auto& [key, value] : saved_) {
      if (value) {
        write_default(key, *value);
      } else {
        RegDeleteTreeW(HKEY_CLASSES_ROOT, key.substr(0, key.find(L'\\')).c_str());
      }
    }
  }

  // The arguments the handler got for the page's `path`.
  static nlohmann::json opened(const std::string& path) {
    DeleteFileW(kRecord.c_str());
    auto address = appshell::address_to_open(path);
    EXPECT_TRUE(address) << address.error().message;
    if (!address) return nullptr;
    auto done = appshell::shell_platform::open_address(*address);
    EXPECT_TRUE(done) << done.error().message;
    for (int i = 0; i < 2400 && GetFileAttributesW(kRecord.c_str()) == INVALID_FILE_ATTRIBUTES;
         ++i) {
      std::this_thread::sleep_for(25ms);
    }
    std::ifstream in(std::filesystem::path(kRecord), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return nlohmann::json::parse(text.str(), nullptr, false);
  }

  static inline std::vector<std::pair<std::wstring, std::optional<std::wstring>>> saved_;
};

TEST_F(ShellOpen, TheHandlerGetsTheAddressAsOneArgumentUnchanged) {
  const struct {
    std::string path;
    std::string arrives;
  } cases[] = {
      {"tel:+1\" \"--injected-flag", "tel:+1%22%20%22--injected-flag"},
      {"http://x/\" --flag=\"v\" \"", "http://x/%22%20--flag=%22v%22%20%22"},
      {"http://x/%PATH%", "http://x/%25PATH%25"},
      {"http://x/a\tb\\\"c", "http://x/a%09b%5C%22c"},
      {"tel:+49%2012", "tel:+49%2012"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(opened(c.path), nlohmann::json::array({c.arrives})) << c.path;
  }
}

// Wine's ShellExecuteExW overruns a stack buffer of its own on an address of about 1,000
// characters (900 pass, 1,000 crash), so this holds the length to what wine can take; Windows
// itself takes web addresses up to 2,083 characters, above the facility's bound.
TEST_F(ShellOpen, ALongAddressArrivesWholeAndALongerOneIsRefused) {
  const std::string head = "http://x/";
  for (std::size_t length : {250u, 900u}) {
    const std::string address = head + std::string(length - head.size(), 'a');
    EXPECT_EQ(opened(address), nlohmann::json::array({address})) << length;
  }
  EXPECT_FALSE(appshell::address_to_open(head + std::string(2100, 'a')));
}

}  // namespace
