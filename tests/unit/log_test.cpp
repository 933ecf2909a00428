/*
 * Tests the logger's line format, its install rules, the size rule for existing files, its refusal
 * of non-regular files, how a failing output is reported, and how lines behave on standard output,
 * in shared files, under UTF-8 paths and across threads. Most tests use the LogTest fixture, which
 * gives each test its own temporary folder and uninstalls the logger afterwards, because install
 * refuses a second logger. `outputs` builds Settings from a standard-output handle, a list of
 * files and an optional last callback, and Pipe stands in for standard output. On POSIX, FakeApp
 * and call_log drive the log facility as the page's log command would.
 */
#include "appshell/log/log.hpp"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "appshell/base/utf8_path.hpp"
#include "appshell/core/facility.hpp"
#include "appshell/core/paths.hpp"
#include "appshell/facilities/log_facility.hpp"
#include "appshell/runtime/worker_pool.hpp"

namespace fs = std::filesystem;
using appshell::FileHandle;
using appshell::Json;
using appshell::path_from_utf8;
using appshell::path_to_utf8;
using appshell::log::Level;

namespace {

// Reads in binary mode, so line ends come back exactly as written; a file that cannot be opened
// yields an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Splits on line feeds without adding an empty entry for the final feed, so "a\nb\n" gives two
// lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A pipe standing in for standard output.
class Pipe {
 public:
  Pipe() {
#ifdef _WIN32
    // The last argument asks for a 65536-byte buffer; nullptr attributes leave the handles
    // non-inheritable.
    EXPECT_TRUE(CreatePipe(&read_, &write_, nullptr, 1 << 16));
#else
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    read_ = fds[0];
    write_ = fds[1];
#endif
  }
  // Each end is closed at most once, because close() resets a handle to kClosed and skips handles
  // already at kClosed.
  ~Pipe() {
    close_reader();
    close_writer();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  FileHandle writer() const { return write_; }
  // Closing the reader first makes the write end one that nobody reads, which is how a failing
  // standard output is simulated.
  void close_reader() { close(read_); }
  void close_writer() { close(write_); }

  // What was written, once the writer is closed.
  std::string read_all() {
    // Loops until a read returns zero or fails; end of file comes only after every write end is
    // closed, so the caller must close the writer first or this blocks.
    std::string text;
    char buffer[4096];
    for (;;) {
#ifdef _WIN32
      DWORD n = 0;
      if (!ReadFile(read_, buffer, sizeof buffer, &n, nullptr) || n == 0) return text;
#else
      const ssize_t n = ::read(read_, buffer, sizeof buffer);
      if (n <= 0) return text;
#endif
      text.append(buffer, static_cast<std::size_t>(n));
    }
  }

 private:
#ifdef _WIN32
  static constexpr FileHandle kClosed = nullptr;
  // std::exchange sets the member to kClosed before the old handle is closed, so a repeat call
  // does nothing.
  static void close(FileHandle& h) {
    if (h != kClosed) CloseHandle(std::exchange(h, kClosed));
  }
#else
  static constexpr FileHandle kClosed = -1;
  // Same as the Windows version: the member becomes -1 first, so a second close is skipped.
  static void close(FileHandle& h) {
    if (h != kClosed) ::close(std::exchange(h, kClosed));
  }
#endif
  FileHandle read_ = kClosed;
  FileHandle write_ = kClosed;
};

// Used only to make the fixture's folder name differ between processes running the tests at once.
int process_id() {
#ifdef _WIN32
  return static_cast<int>(GetCurrentProcessId());
#else
  return static_cast<int>(::getpid());
#endif
}

// std::nullopt for standardOutput leaves the logger with no standard-output sink, and an empty
// `last` installs no callback.
appshell::log::Settings outputs(std::optional<FileHandle> standardOutput,
                                std::vector<fs::path> files,
                                std::function<void(const appshell::log::Entry&)> last = {}) {
  appshell::log::Settings settings;
  settings.standardOutput = standardOutput;
  settings.files = std::move(files);
  settings.last = std::move(last);
  return settings;
}

// A fresh folder per test, and no logger left behind for the next one.
class LogTest : public ::testing::Test {
 protected:
  // The name joins the process id and the test name, e.g. log_test_1234_NonAsciiNames, so tests
  // and parallel runs get separate folders; leftovers from an earlier run are removed first.
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("log_test_" + std::to_string(process_id()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  // Uninstalls before removing the folder so the open log files are released first; this runs even
  // after a test's own uninstall, so a call with no logger installed is expected to be harmless.
  void TearDown() override {
    appshell::log::uninstall();
    fs::remove_all(dir_);
  }
  fs::path dir_;
};

}  // namespace

TEST(LogLine, Format) {
  using namespace std::chrono;
  struct Case {
    sys_seconds at;
    milliseconds extra;
    Level level;
    const char* target;
    const char* message;
    const char* line;
  };
  // The third case shows that an empty target and an empty message still keep their brackets and
  // the space after the level.
  const Case cases[] = {
      {sys_days{2025y / March / 7} + 9h + 5min + 2s, 0ms, Level::Info, "webview", "true",
       "[2025-03-07][09:05:02][webview][INFO] true\n"},
      // No fraction of a second, and a message with its own line feeds gets one end only.
      {sys_days{1999y / December / 31} + 23h + 59min + 59s, 999ms, Level::Trace, "webview:a@b:1:2",
       "one\ntwo", "[1999-12-31][23:59:59][webview:a@b:1:2][TRACE] one\ntwo\n"},
      {sys_days{2024y / February / 29}, 0ms, Level::Error, "", "",
       "[2024-02-29][00:00:00][][ERROR] \n"},
  };
  for (const auto& c : cases) {
    // Adding `extra` checks that the fraction is cut rather than rounded: 23:59:59 plus 999 ms
    // still prints 23:59:59.
    EXPECT_EQ(appshell::log::format_line(c.at + c.extra, c.level, c.target, c.message), c.line);
  }
}

// Checks the size limit on an existing file: at 40000 bytes the file is kept and appended to, at
// 40001 it is not kept. `other` never crosses the limit and must keep its earlier content.
TEST_F(LogTest, SizeRuleAppliesOncePerFileAtStart) {
  struct Case {
    std::size_t size;
    bool kept;
  };
  // The pair of sizes sits exactly on both sides of the limit, so the boundary is shown to be
  // inclusive.
  for (const Case c : {Case{40000, true}, Case{40001, false}}) {
    SCOPED_TRACE(c.size);
    const fs::path big = dir_ / "big.log", other = dir_ / "other.log";
    std::ofstream(big, std::ios::binary | std::ios::trunc) << std::string(c.size, 'x');
    std::ofstream(other, std::ios::binary | std::ios::trunc) << "earlier\n";

    ASSERT_TRUE(appshell::log::install(outputs(std::nullopt, {big, other})).ok());
    appshell::log::info("t", "after");
    appshell::log::uninstall();

    const std::string text = read_file(big);
    // When kept, the new line makes the file longer than before; when not kept, the file holds
    // only the short new line.
    EXPECT_EQ(text.size() > c.size, c.kept);
    EXPECT_EQ(text.starts_with(std::string(c.size, 'x')), c.kept);
    EXPECT_TRUE(text.ends_with("[t][INFO] after\n"));
    EXPECT_TRUE(read_file(other).starts_with("earlier\n[")) << "the other file is untouched";
  }
}

// A record made before install goes nowhere, so the file holds only the later line. The refused
// second install leaves the first logger working, as the debug line still reaches the file.
TEST_F(LogTest, InstallOnceAndDropEarlierRecords) {
  const fs::path file = dir_ / "a.log";
  appshell::log::info("t", "before");
  ASSERT_TRUE(appshell::log::install(outputs(std::nullopt, {file})).ok());
  const auto again = appshell::log::install(outputs(std::nullopt, {}));
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().message, "another logger is already installed");
  appshell::log::debug("t", "after");
  const auto lines = lines_of(read_file(file));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with("[t][DEBUG] after"));

  // A folder that is missing is an error of installation, not of the first record.
  appshell::log::uninstall();
  EXPECT_FALSE(appshell::log::install(outputs(std::nullopt, {dir_ / "missing" / "a.log"})).ok());
}

// What is not a regular file is refused at once, and no logger is left installed. A FIFO (a
// pipe on Windows) in a log file's place would hold start-up or each line until a reader came.
TEST_F(LogTest, OnlyARegularFileIsALogFile) {
  std::vector<fs::path> paths = {dir_ / "folder.log"};
  fs::create_directory(paths.back());
#ifdef _WIN32
  const fs::path pipe = L"\\\\.\\pipe\\log_test_" + std::to_wstring(process_id());
  const HANDLE server =
      CreateNamedPipeW(pipe.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE, 1, 0, 0, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  paths.push_back(pipe);
#else
  paths.push_back(dir_ / "fifo.log");
  // Opening a FIFO for writing blocks until a reader appears, so this test would hang if install
  // opened it that way.
  ASSERT_EQ(::mkfifo(paths.back().c_str(), 0600), 0);
#endif
  for (const fs::path& path : paths) {
    SCOPED_TRACE(path_to_utf8(path));
    // good.log comes first, so refusing the second path must also release the first; the install
    // after the loop succeeds only if no logger was left behind.
    const auto installed = appshell::log::install(outputs(std::nullopt, {dir_ / "good.log", path}));
    ASSERT_FALSE(installed.ok());
    EXPECT_EQ(installed.error().message,
              "cannot open the log file " + path_to_utf8(path) + ": not a regular file");
  }
  EXPECT_TRUE(appshell::log::install(outputs(std::nullopt, {dir_ / "good.log"})).ok());
#ifdef _WIN32
  CloseHandle(server);
#endif
}

#ifndef _WIN32
// While it lives, no file of the process grows past `bytes`: a write beyond fails with EFBIG,
// as one on a full disk fails, instead of raising SIGXFSZ.
class FileSizeLimit {
 public:
  // Only the soft limit is lowered and the hard limit stays as it was, since an unprivileged
  // process cannot raise a hard limit again.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    previous_ = ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{bytes, old_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // The limit is restored before the signal handler, so no write can hit the lowered limit while
  // SIGXFSZ has its default action.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, previous_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_{};
  // The handler that was in place before SIGXFSZ was ignored, put back by the destructor.
  sighandler_t previous_;
};
#endif

TEST_F(LogTest, FailedOutputIsReportedAndTheNextOutputStillGetsTheLine) {
  Pipe unread;
  unread.close_reader();  // standard output that nobody reads
  struct Case {
    const char* name;
    std::optional<FileHandle> standardOutput;
    fs::path file;
  };
  std::vector<Case> cases = {
      {"standard output without reader", unread.writer(), dir_ / "unused.log"},
  };
#ifndef _WIN32
  const fs::path full = dir_ / "full.log";  // as large as a log file is kept
  // With the size limit set to the same value, the first byte appended to this file fails with
  // EFBIG; this only happens if install keeps a file of exactly this size.
  std::ofstream(full, std::ios::binary) << std::string(appshell::log::kMaxFileSize, 'x');
  cases.push_back({"file that can grow no more", std::nullopt, full});
#endif
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path next = dir_ / "next.log";
    fs::remove(next);
    std::vector<std::string> lastLines;
    ASSERT_TRUE(appshell::log::install(
                    outputs(c.standardOutput, {c.file, next},
                            [&](const appshell::log::Entry& e) { lastLines.emplace_back(e.line); }))
                    .ok());
    ::testing::internal::CaptureStderr();
    {
#ifndef _WIN32
      // The limit covers only the single warn, so uninstall and the reads that follow are not
      // limited.
      const FileSizeLimit limit(appshell::log::kMaxFileSize);
#endif
      appshell::log::warn("t", "lost once");
    }
    const std::string report = ::testing::internal::GetCapturedStderr();
    appshell::log::uninstall();

    EXPECT_TRUE(report.starts_with("Error performing logging.\n")) << report;
    EXPECT_NE(report.find("lost once"), std::string::npos) << report;
    EXPECT_NE(report.find("os error"), std::string::npos) << report;
    EXPECT_TRUE(read_file(next).ends_with("[t][WARN] lost once\n"));
    // Exactly one callback entry shows that a failing output neither drops nor repeats the record.
    ASSERT_EQ(lastLines.size(), 1u);
  }
}

// A line reaches standard output with a line feed alone, on Windows too.
TEST_F(LogTest, StandardOutputGetsTheLine) {
  Pipe out;
  ASSERT_TRUE(appshell::log::install(outputs(out.writer(), {})).ok());
  appshell::log::info("t", "to stdout");
  appshell::log::uninstall();
  // read_all sees end of file only once this write end is closed. ends_with then checks "stdout\n"
  // directly, so a carriage return before the feed would fail.
  out.close_writer();
  const std::string text = out.read_all();
  EXPECT_TRUE(text.ends_with("][t][INFO] to stdout\n")) << text;
  EXPECT_EQ(lines_of(text).size(), 1u) << text;
}

// Others may read, append to and delete a log file while the program runs: writing goes on
// without a failure, each line lands at the file's end, and a new file of a deleted one's name
// can be made.
TEST_F(LogTest, OthersShareTheOpenLogFiles) {
  // kept gets an outside append between two records, and the second record must land after it,
  // which holds only if every write goes to the file's current end.
  const fs::path doomed = dir_ / "doomed.log", kept = dir_ / "kept.log";
  ASSERT_TRUE(appshell::log::install(outputs(std::nullopt, {doomed, kept})).ok());
  appshell::log::info("t", "before");
  EXPECT_TRUE(read_file(kept).ends_with("[t][INFO] before\n"));
  std::ofstream(kept, std::ios::binary | std::ios::app) << "other\n";
  // Removing a file that the logger holds open must succeed; on Windows this needs the file to be
  // opened with delete sharing.
  ASSERT_TRUE(fs::remove(doomed));
  ::testing::internal::CaptureStderr();
  appshell::log::info("t", "after");
  // Writing to the deleted doomed.log must not be reported as a failure.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // The new file is separate from the one the logger still holds, so it contains only "new\n".
  std::ofstream(doomed, std::ios::binary) << "new\n";
  EXPECT_EQ(read_file(doomed), "new\n");
  appshell::log::uninstall();

  const auto lines = lines_of(read_file(kept));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "other");
  EXPECT_TRUE(lines[2].ends_with("[t][INFO] after"));
}

// Folder and file names cross as UTF-8, in the log and in its error texts.
TEST_F(LogTest, NonAsciiNames) {
  // The names mix a two-byte UTF-8 letter and three-byte CJK letters.
  const fs::path folder = dir_ / path_from_utf8("J\u00f6rg \u65e5\u672c");
  const fs::path file = folder / path_from_utf8("J\u00f6rg \u65e5\u672c.log");
  // The folder does not exist yet, so install fails, and the error text must carry the path in
  // UTF-8.
  const auto missing = appshell::log::install(outputs(std::nullopt, {file}));
  ASSERT_FALSE(missing.ok());
  const std::string& message = missing.error().message;
  EXPECT_TRUE(message.starts_with("cannot open the log file ")) << message;
  EXPECT_NE(message.find("\u65e5\u672c.log: "), std::string::npos) << message;

  fs::create_directory(folder);
  ASSERT_TRUE(appshell::log::install(outputs(std::nullopt, {file})).ok());
  appshell::log::info("t", "\u00fcber");
  appshell::log::uninstall();
  EXPECT_TRUE(read_file(file).ends_with("[t][INFO] \u00fcber\n"));
}

// Eight threads log 200 lines each to two files, and each thread writes a different letter. Every
// line must match the whole pattern and its thread digit must match its letter, e.g. thread2 with
// c's, so no line mixes two threads.
TEST_F(LogTest, LinesFromManyThreadsNeverMix) {
  const fs::path a = dir_ / "a.log", b = dir_ / "b.log";
  ASSERT_TRUE(appshell::log::install(outputs(std::nullopt, {a, b})).ok());
  constexpr int kThreads = 8, kEach = 200;
  {
    // The block ends only after every jthread has joined, so all 1600 records are written before
    // uninstall.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([t] {
        // Long enough that a torn line would show.
        const std::string body(300, static_cast<char>('a' + t));
        for (int i = 0; i < kEach; ++i) appshell::log::info("thread" + std::to_string(t), body);
      });
    }
  }
  appshell::log::uninstall();
  // [-0-9]{10} and [:0-9]{8} fit a date like 2025-03-07 and a time like 09:05:02; ([a-h]) followed
  // by \2{299} requires one letter repeated 300 times.
  const std::regex whole(R"(\[[-0-9]{10}\]\[[:0-9]{8}\]\[thread(\d)\]\[INFO\] ([a-h])\2{299})");
  for (const auto& file : {a, b}) {
    const auto lines = lines_of(read_file(file));
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kEach));
    for (const auto& line : lines) {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(line, m, whole)) << line;
      EXPECT_EQ(m[1].str()[0] - '0', m[2].str()[0] - 'a');
    }
  }
}

// The facility's suites steer the local data folder through the XDG variables, which only the
// POSIX build reads.
#ifndef _WIN32
namespace {

// Just enough of a running application for the log facility.
class FakeApp : public appshell::App {
 public:
  // The facility builds its folder and file names from identifier and productName, as the test
  // later finds data/com.example.test/logs/Test_Product.log.
  FakeApp() : workers_(2) {
    context_.config.identifier = "com.example.test";
    context_.config.productName = "Test_Product";
  }
  const appshell::EmbeddedContext& context() const override { return context_; }
  appshell::WorkerPool& workers() override { return workers_; }
  // Records the event under the mutex and wakes any caller blocked in wait_events.
  void emit(std::string_view event, const Json& payload) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::string(event), payload);
    changed_.notify_all();
  }
  void send_channel(const appshell::WebviewHandle&, std::uint32_t, const Json&) override {}
  // Runs the work at once on the calling thread; there is no separate main thread.
  void run_on_main(appshell::UniqueFunction<void()> work) override { work(); }
  appshell::Window* window(std::string_view) override { return nullptr; }

  // Waits up to ten seconds for at least `count` events, then returns a copy of all events so far,
  // which is fewer than `count` on timeout.
  std::vector<std::pair<std::string, Json>> wait_events(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return events_.size() >= count; });
    return events_;
  }

 private:
  appshell::EmbeddedContext context_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<std::string, Json>> events_;
  appshell::WorkerPool workers_;
};

// handled: the facility took the command; answered: the responder was called.
struct CallResult {
  bool handled;
  bool answered;
  appshell::CommandReply reply;
};

// The responder captures `result` by reference, so it must run before call_log returns; the test
// asserts `answered` right after each call.
CallResult call_log(appshell::LogFacility& facility, appshell::App& app, Json arguments) {
  CallResult result{false, false, {}};
  appshell::FacilityCall call;
  call.command = "log";
  call.arguments = std::move(arguments);
  call.reply.responder = std::make_shared<appshell::Responder>([&](appshell::CommandReply r) {
    result.answered = true;
    result.reply = std::move(r);
  });
  result.handled = facility.handle(app, call);
  return result;
}

}  // namespace

// XDG_DATA_HOME points three levels below a folder that does not exist, so initialize must create
// the whole chain down to the logs folder.
TEST_F(LogTest, FacilityMakesTheFolderChainAndTakesPageRecords) {
  const fs::path data = dir_ / "no" / "such" / "data";
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  FakeApp app;
  appshell::LogFacility facility;
  ASSERT_TRUE(facility.initialize(app).ok());
  const fs::path logs = data / "com.example.test" / "logs";
  ASSERT_TRUE(fs::is_directory(logs));

  struct Case {
    Json arguments;
    const char* target;  // nullptr: refused
    const char* rejection;
  };
  // Levels 1 to 5 are accepted. A location is joined to the target after a colon, and a null
  // location counts as none. Bad levels, a level given as a string, and a missing message are each
  // answered with an error, not a line.
  const Case cases[] = {
      {{{"level", 3}, {"message", "true"}}, "webview", ""},
      {{{"level", 3}, {"message", "m"}, {"location", "poll@app.js:1:2"}},
       "webview:poll@app.js:1:2",
       ""},
      {{{"level", 5}, {"message", ""}, {"location", nullptr}}, "webview", ""},
      {{{"level", 0}, {"message", "x"}},
       nullptr,
       "invalid args `level` for command `log`: invalid log level 0: expected 1 to 5"},
      {{{"level", 6}, {"message", "x"}},
       nullptr,
       "invalid args `level` for command `log`: invalid log level 6: expected 1 to 5"},
      {{{"level", "3"}, {"message", "x"}},
       nullptr,
       "invalid args `level` for command `log`: expected a log level from 1 to 5, found string"},
      {{{"level", 3}},
       nullptr,
       "invalid args `message` for command `log`: command log missing required key message"},
  };
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.dump());
    const auto result = call_log(facility, app, c.arguments);
    ASSERT_TRUE(result.handled);
    ASSERT_TRUE(result.answered);
    if (c.target == nullptr) {
      EXPECT_FALSE(result.reply.ok);
      EXPECT_EQ(result.reply.value, c.rejection);
      continue;
    }
    EXPECT_TRUE(result.reply.ok);
    EXPECT_TRUE(result.reply.value.is_null());
    // The page's level numbers are cast straight to Level, so the enum values must match 1 to 5.
    const auto level = static_cast<Level>(c.arguments["level"].get<int>());
    expected.push_back("[" + std::string(c.target) + "][" +
                       std::string(appshell::log::level_name(level)) + "] " +
                       c.arguments["message"].get<std::string>());
  }

  // Both files hold the same lines, and the page had one event per line.
  const std::string product = read_file(logs / "Test_Product.log");
  // Both files are written with the same lines: one is named after productName, the other is
  // logs.log.
  EXPECT_EQ(product, read_file(logs / "logs.log"));
  const auto lines = lines_of(product);
  ASSERT_EQ(lines.size(), expected.size());
  // Past "[YYYY-MM-DD][HH:MM:SS]".
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].substr(22), expected[i]);

  auto events = app.wait_events(expected.size());
  ASSERT_EQ(events.size(), expected.size());
  std::vector<std::string> messages;
  for (const auto& [name, payload] : events) {
    EXPECT_EQ(name, "log://log");
    // Each payload has exactly two keys, message and level, and level 5 must go with an [ERROR]
    // line.
    ASSERT_EQ(payload.size(), 2u);
    messages.push_back(payload["message"].get<std::string>());
    const auto line = messages.back();
    EXPECT_EQ(payload["level"].get<int>() == 5, line.find("[ERROR]") != std::string::npos);
  }
  // The page events may arrive in any order; the set is the file's lines.
  std::sort(messages.begin(), messages.end());
  auto sorted = lines;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(messages, sorted);

  // After on_exit, a record written straight through the logger must not add a page event, so the
  // count stays at the number of accepted calls.
  facility.on_exit(app);
  appshell::log::info("t", "after exit");
  EXPECT_EQ(app.wait_events(expected.size()).size(), expected.size());
  ::unsetenv("XDG_DATA_HOME");
}

// A relative XDG_DATA_HOME is ignored and HOME/.local/share is used instead; a relative or missing
// HOME gives no folder and the error "unknown path".
TEST(Paths, XdgFoldersFallBackToHome) {
  struct Case {
    const char* xdg;   // nullptr: unset
    const char* home;  // nullptr: unset
    const char* result;
  };
  const Case cases[] = {
      {"/x/data", "/home/u", "/x/data"},
      {"relative/data", "/home/u", "/home/u/.local/share"},
      {nullptr, "/home/u", "/home/u/.local/share"},
      {nullptr, "relative", nullptr},
      {nullptr, nullptr, nullptr},
  };
  // HOME is restored after the loop; if it was unset before, it comes back set to an empty string.
  const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  for (const auto& c : cases) {
    c.xdg ? ::setenv("XDG_DATA_HOME", c.xdg, 1) : ::unsetenv("XDG_DATA_HOME");
    c.home ? ::setenv("HOME", c.home, 1) : ::unsetenv("HOME");
    const auto dir = appshell::paths::local_data_dir();
    if (c.result == nullptr) {
      ASSERT_FALSE(dir.ok());
      EXPECT_EQ(dir.error().message, "unknown path");
    } else {
      ASSERT_TRUE(dir.ok());
      EXPECT_EQ(dir->string(), c.result);
    }
  }
  ::unsetenv("XDG_DATA_HOME");
  ::setenv("HOME", savedHome.c_str(), 1);
}

#endif

// Only the string "__CHANNEL__:" followed by decimal digits that fit in 32 bits yields an id.
// 4294967295 is the largest, 4294967296 overflows, and an empty, signed or trailing-garbage
// suffix, a missing prefix or a number gives none.
TEST(FacilityHelpers, ChannelId) {
  const std::pair<Json, std::optional<std::uint32_t>> cases[] = {
      {"__CHANNEL__:42", 42u},
      {"__CHANNEL__:4294967295", 4294967295u},
      {"__CHANNEL__:4294967296", {}},
      {"__CHANNEL__:", {}},
      {"__CHANNEL__:1x", {}},
      {"__CHANNEL__:-1", {}},
      {"42", {}},
      {42, {}},
  };
  for (const auto& [value, id] : cases) EXPECT_EQ(appshell::channel_id(value), id) << value;
}
