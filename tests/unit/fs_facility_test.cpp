// The file-system facility: which paths its scope lets through once links are followed, and
// what the page gets back for files and folders that are not what they seem.
#include "appshell/facilities/fs_facility.hpp"

#include <gtest/gtest.h>

#include "appshell/base/utf8_path.hpp"
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <span>

#include "appshell/core/paths.hpp"
#include "appshell/facilities/path_facility.hpp"
#include "tests/unit/support.hpp"

namespace {

namespace fs = std::filesystem;
using appshell::Json;
using appshell::path_from_utf8;
using appshell::path_to_utf8;
using testsupport::EnvScope;

void write_file(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

std::vector<Json> entries(std::initializer_list<const char*> patterns) {
  std::vector<Json> list;
  for (const char* p : patterns) list.push_back({{"path", p}});
  return list;
}

#ifndef _WIN32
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

#else
// The same rules on Windows paths: drive letters, either separator, names without regard to
// case, and no way out through "..".
TEST(FsScope, JudgesWindowsPaths) {
  const std::string id = "lumenstart-fs-scope-test";
  const auto local = appshell::paths::local_data_dir();
  ASSERT_TRUE(local);
  const fs::path root = fs::canonical(*local) / id;  // $APPLOCALDATA for `id`
  fs::create_directories(root / "sub");
  write_file(root / "file", "x");
  write_file(root / "secret", "x");
  write_file(root / "secret-file.txt", "x");
  // The same places through their short (8.3) names.
  const auto short_name = [](const fs::path& path) {
    wchar_t name[MAX_PATH];
    const DWORD length = GetShortPathNameW(path.c_str(), name, MAX_PATH);
    EXPECT_GT(length, 0u);
    EXPECT_LT(length, DWORD{MAX_PATH});
    return appshell::from_wide(std::wstring_view(name, length));
  };
  const std::string shortRoot = short_name(root);
  const std::string r = path_to_utf8(root);
  const std::string shortSecret =
      r + "\\" + path_to_utf8(path_from_utf8(short_name(root / "secret-file.txt")).filename());
  ASSERT_NE(shortRoot, r);
  ASSERT_NE(shortSecret, path_to_utf8(root / "secret-file.txt"));
  std::string upper = r;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  std::string slashed = r;
  std::replace(slashed.begin(), slashed.end(), '\\', '/');

  const appshell::ScopeLists children{entries({"$APPLOCALDATA/*"}), {}};
  const appshell::ScopeLists below{
      entries({"$APPLOCALDATA/**"}),
      entries({"$APPLOCALDATA/secret", "$APPLOCALDATA/secret-file.txt"})};
  struct Case {
    const appshell::ScopeLists* scope;
    std::string path;
    bool allowed;
  };
  const Case cases[] = {
      {&children, r + "\\file", true},
      {&children, slashed + "/file", true},
      {&children, upper + "\\FILE", true},
      {&children, r + "\\sub\\file", false},
      {&below, r + "\\sub\\..\\file", true},
      {&below, r + "\\..\\" + id + "-other\\file", false},
      {&below, r + "\\sub\\..\\..\\file", false},
      // Deny wins whatever case, separator or short (8.3) name the request spells it with.
      {&below, r + "\\secret", false},
      {&below, r + "\\SECRET", false},
      {&below, slashed + "/Secret", false},
      {&below, shortSecret, false},
      {&children, shortRoot + "\\file", true},
      // Relative, drive-relative and other drives' paths are refused.
      {&children, id + "\\file", false},
      {&children, r.substr(0, 2) + "file", false},
      {&children, "Q:\\" + r.substr(3) + "\\file", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto got = appshell::fs_scope_resolve({c.scope}, path_from_utf8(c.path), id);
    EXPECT_EQ(got.ok(), c.allowed) << (got ? path_to_utf8(*got) : got.error().message);
  }
  fs::remove_all(root);
}
#endif

// One call and what it answers: success and the whole value, or failure and the end of its text.
struct Answer {
  const char* command;
  fs::path path;
  bool ok;
  Json value;
};

// The facility behind the real channel, with the test context's scope: $APPLOCALDATA/*.
struct FsFacilityTest : ::testing::Test {
#ifdef _WIN32
  // The known folders cannot be moved for a test: the test product's folder is made in the
  // real local one and removed afterwards.
  fs::path local = *appshell::paths::local_data_dir() / testsupport::kIdentifier;
#else
  testsupport::TempDir home{"lumenstart-fs"};
  EnvScope data{"XDG_DATA_HOME", (home.path() / "data").string()};
  EnvScope config{"XDG_CONFIG_HOME", (home.path() / "config").string()};
  EnvScope cache{"XDG_CACHE_HOME", (home.path() / "cache").string()};
  EnvScope temp{"TMPDIR", (home.path() / "tmp").string()};
  fs::path local = home.path() / "data" / testsupport::kIdentifier;
#endif
  std::vector<std::string> scripts;
  testsupport::TestShell built;
  std::uint32_t nextId = 1;
  const appshell::WebviewHandle main{"main", "main", testsupport::kEmbeddedPage};

  void SetUp() override {
    fs::create_directories(local);
#ifndef _WIN32
    fs::create_directories(home.path() / "tmp");
#endif
    appshell::Builder builder;
    builder.facility(std::make_unique<appshell::FsFacility>())
        .facility(std::make_unique<appshell::PathFacility>())
        .workers(2);
    built = testsupport::build_shell(builder, scripts);
    ASSERT_TRUE(built.shell);
  }
#ifdef _WIN32
  void TearDown() override { fs::remove_all(local); }
#endif

  // Sends one call and waits for its answer: success and its value, or failure and its text.
  std::pair<bool, Json> call(const std::string& command, const fs::path& path) {
    return call("fs", command, {{"path", path_to_utf8(path)}});
  }
  void expect_answers(std::span<const Answer> answers) {
    for (const auto& a : answers) {
      SCOPED_TRACE(std::string(a.command) + " " + path_to_utf8(a.path));
      const auto [ok, value] = call(a.command, a.path);
      ASSERT_EQ(ok, a.ok) << value;
      if (ok) {
        EXPECT_EQ(value, a.value);
      } else {
        ASSERT_TRUE(value.is_string());
        EXPECT_TRUE(value.get<std::string>().ends_with(a.value.get<std::string>())) << value;
      }
    }
  }

  std::pair<bool, Json> call(const std::string& facility, const std::string& command,
                             const Json& payload) {
    const std::uint32_t ok = nextId++, err = nextId++;
    const Json msg = {{"cmd", "plugin:" + facility + "|" + command},
                      {"callback", ok},
                      {"error", err},
                      {"payload", payload},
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

// Names that are not ASCII reach the system and come back as they were sent.
TEST_F(FsFacilityTest, NonAsciiNamesRoundTrip) {
  const std::string folder = "J\xc3\xb6rg \xe6\x97\xa5\xe6\x9c\xac \xe2\x9c\x93";  // Jörg 日本 ✓
  const std::string file = "\xc3\xbc \xe2\x9c\x93.txt";                            // ü ✓.txt
  fs::create_directory(local / path_from_utf8(folder));
  write_file(local / path_from_utf8(folder) / path_from_utf8(file), "inside");
  write_file(local / path_from_utf8(folder + ".txt"), "hello");

  EXPECT_EQ(call("read_dir", local / path_from_utf8(folder)),
            std::pair(true, Json{{{"name", file}, {"isDirectory", false}, {"isFile", true}}}));
  EXPECT_EQ(call("read_text_file", local / path_from_utf8(folder + ".txt")),
            std::pair(true, Json("hello")));
  EXPECT_EQ(call("stat", local / path_from_utf8(folder)),
            std::pair(true, Json{{"isFile", false}, {"isDirectory", true}, {"size", 0}}));
  // The path facility joins the same names under the base folder (15: the product's local
  // data), in the platform's own spelling.
  const Json resolved = {{"directory", 15}, {"path", folder + "/" + file}};
  EXPECT_EQ(
      call("path", "resolve_directory", resolved),
      std::pair(true, Json(path_to_utf8((local / path_from_utf8(folder) / path_from_utf8(file))))));
}

#ifdef _WIN32
// Files on Windows: a folder is refused as what it is, one another program writes to is read,
// one it holds without sharing fails with the system's text, and the size limit holds.
TEST_F(FsFacilityTest, FilesAnswerWithTheSystemsCodes) {
  write_file(local / "notes.txt", "hello");
  write_file(local / "big", std::string(appshell::kMaxReadSize + 1, 'x'));
  write_file(local / "log.txt", "written");
  write_file(local / "locked", "x");
  fs::create_directory(local / "folder");
  const auto hold = [](const fs::path& path, DWORD share) {
    return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING, 0,
                       nullptr);
  };
  const HANDLE writer =
      hold(local / "log.txt", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  const HANDLE locker = hold(local / "locked", 0);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  ASSERT_NE(locker, INVALID_HANDLE_VALUE);

  const Answer cases[] = {
      {"read_file", local / "notes.txt", true, {104, 101, 108, 108, 111}},
      {"read_text_file", local / "log.txt", true, "written"},
      {"read_text_file", local / "folder", false, ": not a regular file"},
      {"read_file", local / "big", false, ": larger than 4194304 bytes"},
      {"read_text_file", local / "missing", false, appshell::os_error_text(ERROR_FILE_NOT_FOUND)},
      {"read_text_file", local / "locked", false, appshell::os_error_text(ERROR_SHARING_VIOLATION)},
      {"stat", local / "notes.txt", true, {{"isFile", true}, {"isDirectory", false}, {"size", 5}}},
  };
  expect_answers(cases);
  CloseHandle(writer);
  CloseHandle(locker);
}
#else
TEST_F(FsFacilityTest, WhatIsNotAFileOrAFolderIsAnsweredWithAnError) {
  write_file(local / "notes.txt", "hello");
  write_file(local / "big", std::string(appshell::kMaxReadSize + 1, 'x'));
  ASSERT_EQ(::mkfifo((local / "fifo").c_str(), 0600), 0);
  fs::create_directory(local / "loops");
  fs::create_symlink("self", local / "loops" / "self");
  fs::create_symlink(local / "loops" / "self", local / "loop");
  fs::create_symlink("/etc/passwd", local / "passwd");
  fs::create_directory_symlink("/etc", local / "etc");

  const std::string refused = "forbidden path: ";
  const Answer cases[] = {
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
  expect_answers(cases);
}

#endif

}  // namespace
