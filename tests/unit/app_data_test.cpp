// The setup hook that makes the product's roaming folder, against real folders.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <sstream>

#include "appshell/base/utf8_path.hpp"
#include "appshell/core/paths.hpp"
#include "src/app_data.hpp"
#include "src/host.hpp"
#include "tests/unit/product_support.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::EnvScope;
using testsupport::TempDir;

// The system's texts for a missing parent and for a parent that is a file, and a name the
// system refuses to look at, with its text.
#ifdef _WIN32
const std::string kNoParent = appshell::os_error_text(ERROR_PATH_NOT_FOUND);
const std::string kParentIsFile = appshell::os_error_text(ERROR_PATH_NOT_FOUND);
const std::string kRefusedName = "a<b";
const std::string kRefusedNameText = appshell::os_error_text(ERROR_INVALID_NAME);
#else
const std::string kNoParent = "No such file or directory (os error 2)";
const std::string kParentIsFile = "Not a directory (os error 20)";
const std::string kRefusedName(300, 'a');
const std::string kRefusedNameText = "File name too long (os error 36)";
#endif

class AppDataFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    appshell::Builder builder;
    builder.workers(1);
    shell_ = testsupport::build_product_shell(builder, scripts_).shell;
    ASSERT_TRUE(shell_);
  }

  // The hook's error text, or "" on success.
  std::string ensure() { return text(lumenstart::ensure_app_data_dir(*shell_)); }

  // The hook with `roaming_` as the roaming folder: set through XDG_CONFIG_HOME on POSIX. The
  // known folder cannot be moved for a test on Windows, so there the hook's own step runs on
  // the folder it would have joined.
  std::string ensure_in_roaming() {
#ifdef _WIN32
    return text(lumenstart::make_folder_unless_present(folder_));
#else
    EnvScope xdg("XDG_CONFIG_HOME", roaming_.string());
    return ensure();
#endif
  }

  static std::string text(const appshell::Result<void>& result) {
    return result ? "" : result.error().message;
  }

  TempDir dir_{"lumenstart-appdata"};
  const fs::path roaming_ = dir_.path() / "config";
  const fs::path folder_ = roaming_ / "com.corvilan.lumenstart";

 private:
  std::vector<std::string> scripts_;
  std::unique_ptr<appshell::Shell> shell_;
};

std::string read(const fs::path& path) {
  std::ostringstream text;
  text << std::ifstream(path).rdbuf();
  return text.str();
}

TEST_F(AppDataFolder, MakesOnlyTheLastLevelAndLeavesWhatExists) {
  // No parents are made.
  EXPECT_EQ(ensure_in_roaming(), kNoParent);
  EXPECT_FALSE(fs::exists(roaming_));

  fs::create_directory(roaming_);
  EXPECT_EQ(ensure_in_roaming(), "");
  ASSERT_TRUE(fs::is_directory(folder_));
  EXPECT_TRUE(fs::is_empty(folder_));

  // An existing folder is not touched.
  std::ofstream(folder_ / "settings") << "kept";
  const auto stamp = fs::last_write_time(folder_);
  EXPECT_EQ(ensure_in_roaming(), "");
  EXPECT_EQ(read(folder_ / "settings"), "kept");
  EXPECT_EQ(fs::last_write_time(folder_), stamp);

  // A file of that name counts as the folder and is left alone.
  fs::remove_all(folder_);
  std::ofstream(folder_) << "a file";
  EXPECT_EQ(ensure_in_roaming(), "");
  EXPECT_TRUE(fs::is_regular_file(folder_));
  EXPECT_EQ(read(folder_), "a file");

  // A parent that is a file gives the system's text.
  fs::remove(folder_);
  fs::remove(roaming_);
  std::ofstream(roaming_) << "not a folder";
  EXPECT_EQ(ensure_in_roaming(), kParentIsFile);
}

// A look that fails for another reason than a missing name is the failure: nothing is made.
TEST_F(AppDataFolder, FailedLookGivesTheSystemsText) {
  fs::create_directory(roaming_);
  EXPECT_EQ(text(lumenstart::make_folder_unless_present(roaming_ / kRefusedName)),
            kRefusedNameText);
  EXPECT_TRUE(fs::is_empty(roaming_));
}

// A folder whose name is not ASCII is made under that name and lists back under it.
TEST_F(AppDataFolder, NonAsciiNameRoundTrips) {
  const std::string name = "J\xc3\xb6rg \xe6\x97\xa5\xe6\x9c\xac \xe2\x9c\x93";  // Jörg 日本 ✓
  fs::create_directory(roaming_);
  EXPECT_EQ(text(lumenstart::make_folder_unless_present(roaming_ / appshell::path_from_utf8(name))),
            "");
  std::vector<std::string> listed;
  for (const auto& entry : fs::directory_iterator(roaming_)) {
    EXPECT_TRUE(entry.is_directory());
    listed.push_back(appshell::path_to_utf8(entry.path().filename()));
  }
  EXPECT_EQ(listed, std::vector<std::string>{name});
}

#ifndef _WIN32
TEST_F(AppDataFolder, UnwritableParentGivesTheSystemsText) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes anywhere; the end-to-end suite covers it";
  EnvScope xdg("XDG_CONFIG_HOME", roaming_.string());
  fs::create_directory(roaming_);
  fs::permissions(roaming_, fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_EQ(ensure(), "Permission denied (os error 13)");
  EXPECT_FALSE(fs::exists(folder_));
}

// XDG_CONFIG_HOME counts only when absolute; HOME stands in for it, and without either there
// is no roaming folder.
TEST_F(AppDataFolder, RoamingFolderFromTheEnvironment) {
  const fs::path home = dir_.path() / "home";
  fs::create_directories(home / ".config");
  struct Case {
    std::optional<std::string> xdg, home;
    std::string error;
    fs::path made;
  };
  const Case cases[] = {
      {std::nullopt, home.string(), "", home / ".config/com.corvilan.lumenstart"},
      {"relative/config", home.string(), "", home / ".config/com.corvilan.lumenstart"},
      {std::nullopt, std::nullopt, "unknown path", {}},
      {"relative/config", "relative/home", "unknown path", {}},
  };
  for (const auto& c : cases) {
    EnvScope xdg("XDG_CONFIG_HOME", c.xdg);
    EnvScope homeVar("HOME", c.home);
    EXPECT_EQ(ensure(), c.error);
    if (!c.made.empty()) {
      EXPECT_TRUE(fs::is_directory(c.made));
    }
    fs::remove_all(home / ".config/com.corvilan.lumenstart");
  }
}

// At start-up the shell makes the roaming folder, with its missing parents and for the owner
// alone, before the hook runs: a fresh account without ~/.config starts.
TEST_F(AppDataFolder, StartMakesAMissingRoamingFolderBeforeTheHook) {
  const fs::path home = dir_.path() / "home";
  EnvScope xdg("XDG_CONFIG_HOME", std::nullopt);
  EnvScope homeVar("HOME", home.string());
  std::vector<std::string> scripts;
  appshell::Builder builder;
  builder.workers(1).setup(&lumenstart::ensure_app_data_dir);
  auto shell = testsupport::build_product_shell(builder, scripts).shell;
  ASSERT_TRUE(shell);
  EXPECT_EQ(shell->run(), 0);
  EXPECT_EQ(shell->startup_failure(), std::nullopt);
  EXPECT_TRUE(fs::is_directory(home / ".config/com.corvilan.lumenstart"));
  for (const auto& made : {home, home / ".config"}) {
    EXPECT_EQ(fs::status(made).permissions(), fs::perms::owner_all) << made;
  }
}

#else
// The hook joins the identifier to the roaming known folder. The product's folder is left as
// it was found: removed again only when the test made it.
TEST_F(AppDataFolder, MakesTheProductFolderInTheRoamingKnownFolder) {
  const auto roaming = appshell::paths::roaming_data_dir();
  ASSERT_TRUE(roaming);
  const fs::path product = *roaming / "com.corvilan.lumenstart";
  const bool existed = fs::exists(product);
  EXPECT_EQ(ensure(), "");
  EXPECT_TRUE(fs::is_directory(product));
  if (!existed) fs::remove(product);
}

// The user's roaming folder as the shell folders of the registry name it, pointed elsewhere for
// a scope; the value before comes back after.
class RoamingShellFolder {
 public:
  explicit RoamingShellFolder(const std::wstring& folder) {
    for (auto* key : {L"User Shell Folders", L"Shell Folders"}) {
      const std::wstring path = std::wstring(kExplorer) + key;
      std::wstring old(MAX_PATH, L'\0');
      DWORD size = static_cast<DWORD>(old.size() * sizeof(wchar_t));
      DWORD type = 0;
      const bool had = RegGetValueW(HKEY_CURRENT_USER, path.c_str(), L"AppData",
                                    RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, &type,
                                    old.data(), &size) == ERROR_SUCCESS;
      old.resize(had ? size / sizeof(wchar_t) - 1 : 0);
      saved_.push_back({path, had, type, old});
      set(path, REG_SZ, folder);
    }
  }
  ~RoamingShellFolder() {
    for (const auto& s : saved_) {
      if (s.had) {
        set(s.key, s.type, s.value);
      } else {
        RegDeleteKeyValueW(HKEY_CURRENT_USER, s.key.c_str(), L"AppData");
      }
    }
  }
  RoamingShellFolder(const RoamingShellFolder&) = delete;
  RoamingShellFolder& operator=(const RoamingShellFolder&) = delete;

 private:
  static constexpr wchar_t kExplorer[] =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\";
  struct Saved {
    std::wstring key;
    bool had;
    DWORD type;
    std::wstring value;
  };
  static void set(const std::wstring& key, DWORD type, const std::wstring& value) {
    RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), L"AppData", type, value.c_str(),
                    static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  }
  std::vector<Saved> saved_;
};

// With no roaming folder to be had the hook fails with "unknown path" and makes nothing.
TEST_F(AppDataFolder, NoRoamingFolderIsAnUnknownPath) {
  {
    RoamingShellFolder missing(roaming_.native());
    ASSERT_FALSE(appshell::paths::roaming_data_dir());
    EXPECT_EQ(ensure(), "unknown path");
  }
  EXPECT_FALSE(fs::exists(roaming_));
  EXPECT_TRUE(appshell::paths::roaming_data_dir());
}

// A roaming folder in which nothing may be made (the suite's fixture locks it): the hook fails
// with the system's access-denied text.
TEST_F(AppDataFolder, RefusedCreationGivesTheAccessDeniedText) {
  wchar_t locked[MAX_PATH] = {};
  if (GetEnvironmentVariableW(L"LUMENSTART_LOCKED_FOLDER", locked, MAX_PATH) == 0 ||
      !fs::is_directory(locked)) {
    GTEST_SKIP() << "no folder could be locked on this machine";
  }
  RoamingShellFolder lockedRoaming(locked);
  EXPECT_EQ(ensure(), appshell::os_error_text(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(fs::is_empty(locked));
}
#endif

}  // namespace
