// The file-system facility: which paths its scope lets through once links are followed, and
// what the page gets back for files and folders that are not what they seem.
#include "appshell/facilities/fs_facility.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "tests/unit/support.hpp"

namespace {

namespace fs = std::filesystem;
using appshell::Json;
using testsupport::EnvScope;

void write_file(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// The scope alone, on scope lists of the test's own: each path is followed through its links
// before the patterns look at it.
TEST(FsScope, JudgesWhereAPathLeads) {
  testsupport::TempDir home("lumenstart-fs-scope");
  EnvScope data("XDG_DATA_HOME", home.path().string());
  const fs::path root = fs::canonical(home.path()) / "id";  // $APPLOCALDATA for "id"
  fs::create_directories(root / "sub" / "deeper");
  fs::create_directories(home.path() / "outside");
  write_file(root / "file", "x");
  write_file(root / "secret", "x");
  write_file(root / "sub" / "file", "x");
  write_file(home.path() / "outside" / "file", "x");
  fs::create_directory_symlink(home.path() / "outside", root / "out");
  fs::create_symlink(home.path() / "outside" / "file", root / "out-file");
  fs::create_symlink(root / "sub" / "file", root / "in-file");
  fs::create_symlink(root / "secret", root / "alias");
  fs::create_directory_symlink(root / "sub" / "deeper", root / "down");

  auto entries = [](std::initializer_list<const char*> patterns) {
    std::vector<Json> list;
    for (const char* p : patterns) list.push_back({{"path", p}});
    return list;
  };
  const appshell::ScopeLists children{entries({"$APPLOCALDATA/*"}), {}};
  const appshell::ScopeLists below{entries({"$APPLOCALDATA/**"}),
                                   entries({"$APPLOCALDATA/secret"})};
  const appshell::ScopeLists folder{entries({"$APPLOCALDATA"}), {}};
  const appshell::ScopeLists denyOnly{{}, entries({"$APPLOCALDATA/sub/*"})};

  struct Case {
    std::vector<const appshell::ScopeLists*> scopes;
    fs::path path;
    std::optional<fs::path> leadsTo;  // nothing: refused
  };
  const Case cases[] = {
      // "/*" holds the direct children only; "/**" everything below; a bare base folder itself.
      {{&children}, root / "file", root / "file"},
      {{&children}, root / "sub" / "file", std::nullopt},
      {{&children}, root, std::nullopt},
      {{&below}, root / "sub" / "file", root / "sub" / "file"},
      {{&folder}, root, root},
      {{&folder}, root / "file", std::nullopt},
      // Deny wins, within one scope and across scopes, also when reached through a link.
      {{&below}, root / "secret", std::nullopt},
      {{&below}, root / "alias", std::nullopt},
      {{&below, &denyOnly}, root / "sub" / "file", std::nullopt},
      {{&denyOnly}, root / "file", std::nullopt},
      // ".." is followed where it leads.
      {{&below}, root / "sub" / ".." / "file", root / "file"},
      {{&below}, root / "sub" / ".." / ".." / "outside" / "file", std::nullopt},
      {{&children}, root / "sub" / ".." / "file", root / "file"},
      // Links are followed: out of the scope is refused, within it is judged by the target.
      {{&below}, root / "out", std::nullopt},
      {{&below}, root / "out" / "file", std::nullopt},
      {{&children}, root / "out-file", std::nullopt},
      {{&children}, root / "in-file", std::nullopt},  // the target is no direct child
      {{&below}, root / "in-file", root / "sub" / "file"},
      // After a link, ".." leaves from the target, not from the link's own folder.
      {{&below}, root / "down" / ".." / "file", root / "sub" / "file"},
      {{&children}, root / "down" / ".." / "file", std::nullopt},
      // A path that does not exist yet is judged by where it would be.
      {{&children}, root / "new", root / "new"},
      {{&children}, "relative/file", std::nullopt},
      {{}, root / "file", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    const auto got = appshell::fs_scope_resolve(c.scopes, c.path, "id");
    ASSERT_EQ(got.ok(), c.leadsTo.has_value()) << (got ? got->string() : got.error().message);
    if (got) {
      EXPECT_EQ(*got, *c.leadsTo);
    } else {
      EXPECT_EQ(got.error().message, "forbidden path: " + c.path.lexically_normal().string());
    }
  }
}

// The facility behind the real channel, with the test context's scope: $APPLOCALDATA/*.
struct FsFacilityTest : ::testing::Test {
  testsupport::TempDir home{"lumenstart-fs"};
  EnvScope data{"XDG_DATA_HOME", (home.path() / "data").string()};
  EnvScope config{"XDG_CONFIG_HOME", (home.path() / "config").string()};
  EnvScope cache{"XDG_CACHE_HOME", (home.path() / "cache").string()};
  EnvScope temp{"TMPDIR", (home.path() / "tmp").string()};
  fs::path local = home.path() / "data" / testsupport::kIdentifier;
  std::vector<std::string> scripts;
  testsupport::TestShell built;
  std::uint32_t nextId = 1;
  const appshell::WebviewHandle main{"main", "main", "appshell://localhost/index.html"};

  void SetUp() override {
    fs::create_directories(local);
    fs::create_directories(home.path() / "tmp");
    appshell::Builder builder;
    builder.facility(std::make_unique<appshell::FsFacility>()).workers(2);
    built = testsupport::build_shell(builder, scripts);
    ASSERT_TRUE(built.shell);
  }

  // Sends one call and waits for its answer: success and its value, or failure and its text.
  std::pair<bool, Json> call(const std::string& command, const fs::path& path) {
    const std::uint32_t ok = nextId++, err = nextId++;
    const Json msg = {{"cmd", "plugin:fs|" + command},
                      {"callback", ok},
                      {"error", err},
                      {"payload", {{"path", path.string()}}},
                      {"key", built.shell->key()}};
    scripts.clear();
    built.shell->on_message(msg.dump(), main);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (scripts.empty() && std::chrono::steady_clock::now() < deadline) {
      built.shell->workers().wait_idle(std::chrono::milliseconds(50));
      built.backend->drain();
    }
    if (scripts.size() != 1)
      return {false, "answered " + std::to_string(scripts.size()) + " times"};
    const std::string& script = scripts[0];
    const auto comma = script.find(',');
    const auto id = std::stoul(script.substr(script.find('(') + 1, comma));
    return {id == ok, Json::parse(script.substr(comma + 1, script.size() - comma - 2))};
  }
};

TEST_F(FsFacilityTest, WhatIsNotAFileOrAFolderIsAnsweredWithAnError) {
  write_file(local / "notes.txt", "hello");
  write_file(local / "big", std::string(appshell::kMaxReadSize + 1, 'x'));
  ASSERT_EQ(::mkfifo((local / "fifo").c_str(), 0600), 0);
  fs::create_directory(local / "loops");
  fs::create_symlink("self", local / "loops" / "self");
  fs::create_symlink(local / "loops" / "self", local / "loop");
  fs::create_symlink("/etc/passwd", local / "passwd");
  fs::create_directory_symlink("/etc", local / "etc");

  struct Case {
    const char* command;
    fs::path path;
    bool ok;
    Json value;  // the whole value, or for a failure the end of its text
  };
  const std::string refused = "forbidden path: ";
  const Case cases[] = {
      {"read_text_file", local / "notes.txt", true, "hello"},
      {"read_file", local / "notes.txt", true, {104, 101, 108, 108, 111}},
      // A FIFO without a writer would block a plain open for ever.
      {"read_text_file", local / "fifo", false, ": not a regular file"},
      {"read_file", local / "fifo", false, ": not a regular file"},
      {"read_text_file", local / "loops", false, ": not a regular file"},
      {"read_file", local / "big", false, ": larger than 4194304 bytes"},
      // A folder holding a loop lists it as neither file nor folder; the loop itself fails.
      {"read_dir",
       local / "loops",
       true,
       {{{"name", "self"}, {"isDirectory", false}, {"isFile", false}}}},
      {"read_dir", local / "loop", false, "Too many levels of symbolic links (os error 40)"},
      {"read_text_file", local / "loop", false, "Too many levels of symbolic links (os error 40)"},
      {"read_dir", local / "fifo", false, "Not a directory (os error 20)"},
      {"stat", local / "fifo", true, {{"isFile", false}, {"isDirectory", false}, {"size", 0}}},
      // Links out of the scope are refused, whatever they name.
      {"read_text_file", local / "passwd", false, refused + (local / "passwd").string()},
      {"read_dir", local / "etc", false, refused + (local / "etc").string()},
      {"exists", local / "etc" / "passwd", false, refused + (local / "etc" / "passwd").string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.path.string());
    const auto [ok, value] = call(c.command, c.path);
    ASSERT_EQ(ok, c.ok) << value;
    if (ok) {
      EXPECT_EQ(value, c.value);
    } else {
      ASSERT_TRUE(value.is_string());
      EXPECT_TRUE(value.get<std::string>().ends_with(c.value.get<std::string>())) << value;
    }
  }
}

}  // namespace
