// The per-user folders come from the system's own calls, not from the environment variables
// that usually hold the same text, and paths cross to and from UTF-8 without the ANSI code page.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which they rely on.
#include <knownfolders.h>
#include <shlobj.h>

#include <filesystem>
#include <string>

#include "appshell/base/utf8_path.hpp"
#include "appshell/core/paths.hpp"
#include "tests/unit/support.hpp"

namespace {

namespace fs = std::filesystem;
using appshell::path_from_utf8;
using appshell::path_to_utf8;
namespace paths = appshell::paths;
using testsupport::EnvScope;

std::wstring known_folder(REFKNOWNFOLDERID id) {
  wchar_t* raw = nullptr;
  EXPECT_EQ(SHGetKnownFolderPath(id, 0, nullptr, &raw), S_OK);
  std::wstring folder = raw ? raw : L"";
  CoTaskMemFree(raw);
  return folder;
}

std::wstring temp_path() {
  wchar_t buffer[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
  EXPECT_GT(length, 0u);
  return std::wstring(buffer, length);
}

std::wstring native(const appshell::Result<fs::path>& folder) {
  EXPECT_TRUE(folder) << folder.error().message;
  return folder ? folder->native() : L"";
}

TEST(KnownFolders, ComeFromTheSystemNotFromTheEnvironment) {
  const EnvScope local("LOCALAPPDATA", "C:\\elsewhere\\local");
  const EnvScope roaming("APPDATA", "C:\\elsewhere\\roaming");
  const EnvScope profile("USERPROFILE", "C:\\elsewhere");
  struct Case {
    appshell::Result<fs::path> got;
    REFKNOWNFOLDERID id;
  };
  const Case cases[] = {
      {paths::local_data_dir(), FOLDERID_LocalAppData},
      {paths::cache_dir(), FOLDERID_LocalAppData},
      {paths::roaming_data_dir(), FOLDERID_RoamingAppData},
      {paths::user_dir(paths::UserFolder::Home), FOLDERID_Profile},
      {paths::user_dir(paths::UserFolder::Document), FOLDERID_Documents},
  };
  for (const auto& c : cases) {
    const std::wstring want = known_folder(c.id);
    EXPECT_EQ(native(c.got), want);
    EXPECT_EQ(native(c.got).find(L"elsewhere"), std::wstring::npos);
  }
  for (auto none : {paths::UserFolder::Executable, paths::UserFolder::Runtime}) {
    const auto got = paths::user_dir(none);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, "unknown path");
  }
}

// The temporary folder is what GetTempPathW reads (TMP first), without its final separator.
TEST(KnownFolders, TemporaryFolderIsTheSystemsAnswer) {
  for (const char* tmp : {"", "C:\\temp for 日本"}) {  // "": none set
    const EnvScope scope("TMP", std::string(tmp));
    std::wstring want = temp_path();
    ASSERT_EQ(want.back(), L'\\');
    want.pop_back();
    EXPECT_EQ(native(paths::temp_dir()), want);
  }
}

TEST(KnownFolders, ResourceFolderHoldsTheRunningProgram) {
  const auto folder = paths::resource_dir();
  ASSERT_TRUE(folder) << folder.error().message;
  EXPECT_TRUE(folder->is_absolute());
  EXPECT_TRUE(fs::is_regular_file(*folder / L"known_folders_test.exe"));
}

TEST(Utf8Paths, RoundTripWithoutTheAnsiCodePage) {
  const std::string name = "C:\\Jörg 日本 ✓\\𝄞.txt";
  const fs::path path = path_from_utf8(name);
  EXPECT_EQ(path.native(), L"C:\\J\u00f6rg \u65e5\u672c \u2713\\\U0001d11e.txt");
  EXPECT_EQ(path_to_utf8(path), name);
  // What does not convert becomes U+FFFD rather than an exception.
  EXPECT_EQ(path_from_utf8("a\xff"
                           "b")
                .native(),
            L"a\ufffdb");
  EXPECT_EQ(path_to_utf8(fs::path(std::wstring{L'a', wchar_t(0xd800), L'b'})),
            "a\xef\xbf\xbd"
            "b");
  EXPECT_EQ(path_to_utf8(path_from_utf8("")), "");
}

}  // namespace
