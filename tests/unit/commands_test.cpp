/*
 * Tests the command helpers: stdout_text's decoding and trimming of captured output, the printed
 * forms of argument lists and output records, and run_wsl, run_cmd, run_cmd_show and check_exist.
 * Outside Windows, the global FakeWsl environment puts a script named wsl, which execs its
 * arguments, first on PATH for the whole test binary, so run_wsl runs ordinary commands.
 * CapturedStdout points descriptor 1 at a temporary file so a test can read what the helpers and
 * their children print. text() restores descriptor 1 before reading, so only output written before
 * the call is seen.
 */
#include "src/commands.hpp"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "src/text.hpp"
#ifndef _WIN32
#include "tests/unit/support.hpp"
#endif

namespace fs = std::filesystem;
namespace process = appshell::process;
using lumenstart::ArgList;

namespace {

// The debug form of the error run_cmd and run_cmd_show return when the program cannot be found.
const std::string kNotFound = R"(Error { kind: NotFound, message: "program not found" })";

appshell::Bytes bytes(std::string_view s) { return appshell::Bytes(s); }

// The runs below start programs of this machine; the Windows build runs its own against a
// wsl.exe stand-in.
#ifndef _WIN32
// A fake `wsl` that runs its arguments as a command, first on PATH for the whole binary.
class FakeWsl : public ::testing::Environment {
 public:
  // Runs once before any test. The PATH override is reset before the folder it names is removed.
  void SetUp() override {
    dir_.emplace("lumenstart-commands");
    dir_->script("wsl", "exec \"$@\"");
    path_.emplace("PATH", dir_->path().string() + ":" + std::getenv("PATH"));
  }
  void TearDown() override {
    path_.reset();
    dir_.reset();
  }

 private:
  std::optional<testsupport::TempDir> dir_;
  std::optional<testsupport::EnvScope> path_;
};
// GoogleTest takes ownership of the environment; registering it during static initialisation puts
// it in place before RUN_ALL_TESTS.
const auto* const kFakeWsl = ::testing::AddGlobalTestEnvironment(new FakeWsl);

// Sends standard output to a temporary file for the scope; `text()` reads it back.
class CapturedStdout {
 public:
  CapturedStdout()
      : file_(fs::temp_directory_path() / ("lumenstart-out-" + std::to_string(::getpid()))) {
    // The real stdout is saved first so that restore can put it back.
    saved_ = ::dup(1);
    // O_CLOEXEC applies only to this temporary descriptor; the copy made by dup2 onto 1 is
    // inherited, so children started by the helpers print into the file too.
    const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(fd, 1);
    ::close(fd);
  }
  ~CapturedStdout() {
    restore();
    fs::remove(file_);
  }
  std::string text() {
    // After restoring, later output goes to the real stdout, and the file holds only what was
    // written before.
    restore();
    std::ifstream in(file_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

 private:
  void restore() {
    // saved_ at -1 means stdout is already restored, so text() and then the destructor can both
    // call this without touching descriptor 1 twice.
    if (saved_ < 0) return;
    ::dup2(saved_, 1);
    ::close(saved_);
    saved_ = -1;
  }
  fs::path file_;
  int saved_ = -1;
};
#endif

}  // namespace

// Only white space is trimmed, so UTF-16 output keeps its NULs. Invalid bytes become U+FFFD:
// "\xe2\x82" followed by "A" is one cut sequence and one replacement, while "\xc0\xaf" gives two
// because C0 can never begin a sequence. Zero-width space, BOM, U+180E and control characters 0x1C
// and 0x1F are kept.
TEST(StdoutText, DecodesAndTrims) {
  using namespace std::string_literals;
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"x\n", "x"},
      {"\x61\x00\x0d\x00\x0a\x00"s, "a\0\r\0\n\0"s},  // UTF-16 output keeps its NULs
      {" \t\r\n\v\f ", ""},
      {"", ""},
      {"\xff", "\ufffd"},
      {"\xe2\x82"
       "A",
       "\ufffd"
       "A"},
      {"\xf0\x9f\x98", "\ufffd"},              // a cut-off four-byte sequence is one U+FFFD
      {"\xed\xa0\x80", "\ufffd\ufffd\ufffd"},  // a surrogate is three
      {"  a \xc0\xaf b  ", "a \ufffd\ufffd b"},
      {"\u00a0\u0085\u2028\u3000 x y \u3000\u2028\u0085\u00a0", "x y"},
      {"\u200bx\ufeff", "\u200bx\ufeff"},
      {"\x1f"
       "x\x1c",
       "\x1f"
       "x\x1c"},
      {"\u180ex\u180e", "\u180ex\u180e"},
  };
  for (const auto& c : cases) EXPECT_EQ(lumenstart::stdout_text(bytes(c.in)), c.out) << c.in;
}

// Wraps every code point below 0x3100 around "x" and expects exactly the 25 listed white-space
// points to be stripped from both ends and everything else kept. Surrogates are skipped because
// they have no UTF-8 form.
TEST(StdoutText, TrimsExactlyTheWhiteSpaceSet) {
  const char32_t white[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,   0x1680,
                            0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
                            0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  // Up to three bytes covers every point tested. For example, 0x3000 encodes as E3 80 80.
  auto encode = [](char32_t c) {
    std::string s;
    if (c < 0x80) return std::string(1, static_cast<char>(c));
    if (c < 0x800) {
      s += static_cast<char>(0xC0 | (c >> 6));
      s += static_cast<char>(0x80 | (c & 0x3F));
      return s;
    }
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
    return s;
  };
  for (char32_t c = 0; c < 0x3100; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const bool is_white = std::find(std::begin(white), std::end(white), c) != std::end(white);
    const std::string ch = encode(c);
    const std::string got = lumenstart::stdout_text(bytes(ch + "x" + ch));
    EXPECT_EQ(got, is_white ? "x" : ch + "x" + ch) << std::hex << static_cast<unsigned>(c);
  }
}

// Each element goes on its own line with a trailing comma, quotes and backslashes are escaped, and
// an empty list prints as "[]".
TEST(PrintedForms, ListAndRecord) {
  EXPECT_EQ(lumenstart::format_arg_list({}), "[]");
  EXPECT_EQ(lumenstart::format_arg_list({"a", "b c", "q\"\\"}),
            "[\n    \"a\",\n    \"b c\",\n    \"q\\\"\\\\\",\n]");

  process::Output out;
  // Exit code -1 prints as 4294967295, its unsigned 32-bit value. Stdout, valid UTF-8, prints as
  // an escaped string; stderr, holding 0xFF, prints as a list of byte values.
  out.status = process::ExitStatus::exited(-1);
  out.stdout_bytes = bytes("x\n");
  out.stderr_bytes = std::string("\xFF\0", 2);
  EXPECT_EQ(lumenstart::format_output(out),
            "ProcessOutput {\n"
            "    status: ExitStatus(\n"
            "        ExitCode(\n"
            "            4294967295,\n"
            "        ),\n"
            "    ),\n"
            "    stdout: \"x\\n\",\n"
            "    stderr: [\n"
            "        255,\n"
            "        0,\n"
            "    ],\n"
            "}");
}

#ifndef _WIN32
// Both variants return the trimmed stdout whether the command exits zero or not. Stderr is never
// part of the result, and NULs in the output survive.
TEST(RunWsl, GivesTheTrimmedStandardOutputWhateverTheExit) {
  const struct {
    ArgList args;
    std::string out;
  } cases[] = {
      {{}, ""},  // wsl with no arguments at all
      {{"sh", "-c", "printf 'x\\n'; exit 1"}, "x"},
      {{"sh", "-c", "echo only-error >&2"}, ""},
      {{"printf", "a\\000\\015\\000\\012\\000"}, std::string("a\0\r\0\n\0", 6)},
      {{"printf", "%s", "one arg with \"quotes\" and \\ backslash\\"},
       "one arg with \"quotes\" and \\ backslash\\"},
  };
  for (const auto& c : cases) {
    for (auto r : {lumenstart::run_wsl(c.args), lumenstart::run_wsl_show(c.args)}) {
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ(*r, c.out);
    }
  }
  // An argument containing a NUL byte cannot be passed to a program, so the run fails with
  // InvalidInput before anything starts.
  auto nul = lumenstart::run_wsl({"touch", std::string("a\0b", 3)});
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error().message,
            R"(Error { kind: InvalidInput, message: "nul byte found in provided data" })");
}

// The argument list is printed before the start, so it appears even when the program is missing.
// The record is printed after exit, and exit 3 still returns the trimmed stdout. The program name
// is not in the printed list.
TEST(RunCmd, PrintsTheListFirstAndTheRecordAfter) {
  {
    CapturedStdout out;
    auto r = lumenstart::run_cmd("lumenstart-no-such-program", {"a"});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, kNotFound);
    EXPECT_EQ(out.text(), "[\n    \"a\",\n]\n");
  }
  CapturedStdout out;
  auto r = lumenstart::run_cmd("sh", {"-c", "echo hi; exit 3"});
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "hi");
  EXPECT_EQ(out.text(),
            "[\n    \"-c\",\n    \"echo hi; exit 3\",\n]\n"
            "ProcessOutput {\n    status: ExitStatus(\n        ExitCode(\n            3,\n"
            "        ),\n    ),\n    stdout: \"hi\\n\",\n    stderr: \"\",\n}\n");
}

// The child writes straight into the inherited stdout, so its text lands in the capture file and
// the returned string is empty; exit 4 is not an error.
TEST(RunCmdShow, InheritsTheHostStreamsAndIgnoresTheExitCode) {
  CapturedStdout out;
  auto r = lumenstart::run_cmd_show("sh", {"-c", "echo shown; exit 4"});
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "");
  EXPECT_EQ(out.text(), "shown\n");
  EXPECT_EQ(lumenstart::run_cmd_show("lumenstart-no-such-program", {}).error().message, kNotFound);
}

// The result follows whether the text contains "true", case sensitive, not whether the path
// exists: the test binary's own path gives false. Each call takes at least 100 ms and prints its
// argument on a line of its own.
TEST(CheckExist, TrueExactlyWhenTheTextHoldsTrue) {
  const std::string existing = fs::read_symlink("/proc/self/exe").string();
  const struct {
    std::string path;
    bool result;
  } cases[] = {{"true", true},  {"untrue", true}, {"/tmp/true/x", true}, {"TRUE", false},
               {"True", false}, {"tru", false},   {"", false},           {existing, false}};
  CapturedStdout out;
  std::string printed;
  for (const auto& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(lumenstart::check_exist(c.path), c.result) << c.path;
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    printed += c.path + "\n";
  }
  EXPECT_EQ(out.text(), printed);
}

TEST(Printing, MissingOrClosedStandardOutputIsDropped) {
  // Keeps a copy of stdout so descriptor 1 can be closed and later put back.
  const int saved = ::dup(1);
  ::close(1);
  EXPECT_TRUE(lumenstart::check_exist("true"));
  auto closed = lumenstart::run_cmd("sh", {"-c", "echo x"});
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  ::dup2(fds[1], 1);  // a reader that has gone away
  ::close(fds[1]);
  auto broken = lumenstart::run_cmd("sh", {"-c", "echo y"});
  ::dup2(saved, 1);
  ::close(saved);
  // Descriptor 1 is restored before these asserts, so their messages reach the real output.
  ASSERT_TRUE(closed);
  EXPECT_EQ(*closed, "x");
  ASSERT_TRUE(broken);
  EXPECT_EQ(*broken, "y");
}
#endif
