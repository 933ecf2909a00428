// The setup hook that makes the product's roaming folder, against real folders.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "src/host.hpp"
#include "tests/unit/product_support.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::EnvScope;
using testsupport::TempDir;

class AppDataFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    appshell::Builder builder;
    builder.workers(1);
    shell_ = testsupport::build_product_shell(builder, scripts_).shell;
    ASSERT_TRUE(shell_);
  }

  // The hook's error text, or "" on success.
  std::string ensure() {
    auto result = lumenstart::ensure_app_data_dir(*shell_);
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
  EnvScope xdg("XDG_CONFIG_HOME", roaming_.string());

  // No parents are made.
  EXPECT_EQ(ensure(), "No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(roaming_));

  fs::create_directory(roaming_);
  EXPECT_EQ(ensure(), "");
  ASSERT_TRUE(fs::is_directory(folder_));
  EXPECT_TRUE(fs::is_empty(folder_));

  // An existing folder is not touched.
  std::ofstream(folder_ / "settings") << "kept";
  const auto stamp = fs::last_write_time(folder_);
  EXPECT_EQ(ensure(), "");
  EXPECT_EQ(read(folder_ / "settings"), "kept");
  EXPECT_EQ(fs::last_write_time(folder_), stamp);

  // A file of that name counts as the folder and is left alone.
  fs::remove_all(folder_);
  std::ofstream(folder_) << "a file";
  EXPECT_EQ(ensure(), "");
  EXPECT_TRUE(fs::is_regular_file(folder_));
  EXPECT_EQ(read(folder_), "a file");

  // A parent that is a file gives the system's text.
  fs::remove(folder_);
  fs::remove(roaming_);
  std::ofstream(roaming_) << "not a folder";
  EXPECT_EQ(ensure(), "Not a directory (os error 20)");
}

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

}  // namespace
