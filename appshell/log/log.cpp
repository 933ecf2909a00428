/*
 * Every record goes first to the test sink, then to the installed logger, if there is one. The
 * logger sits as a shared_ptr in a slot that is never destroyed and is guarded by a mutex.
 * record() copies that pointer under the lock and writes outside it, so uninstall() can swap the
 * logger while writes already under way finish on the old outputs. Logger::write formats each line
 * once and hands it to standard output, each file, and then the last callback in that order. Each
 * failed write is reported on standard error.
 */
#include "appshell/log/log.hpp"

#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

#include "appshell/base/utf8_path.hpp"
#include "appshell/base/write_all.hpp"
#include "appshell/log/log_file.hpp"
#include "appshell/log/test_sink.hpp"

namespace appshell::log {

// A value outside the five enumerators falls back to "INFO" rather than to an empty name.
std::string_view level_name(Level level) {
  switch (level) {
    case Level::Trace:
      return "TRACE";
    case Level::Debug:
      return "DEBUG";
    case Level::Info:
      return "INFO";
    case Level::Warn:
      return "WARN";
    case Level::Error:
      return "ERROR";
  }
  return "INFO";
}

// For a four-digit year snprintf returns 23, the length of "[YYYY-MM-DD][HH:MM:SS][". The extra 5
// in reserve covers "][", "] " and the final newline.
std::string format_line(std::chrono::system_clock::time_point at, Level level,
                        std::string_view target, std::string_view message) {
  using namespace std::chrono;
  const auto secs = floor<seconds>(at);
  const auto day = floor<days>(secs);
  const year_month_day date{day};
  // secs - day is the time since midnight UTC. Because floor rounds down, it is never negative, so
  // the hours stay within 0 to 23.
  const hh_mm_ss time{secs - day};
  char stamp[48];
  const int n = std::snprintf(
      stamp, sizeof stamp, "[%04d-%02u-%02u][%02d:%02d:%02d][", static_cast<int>(date.year()),
      static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
      static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
      static_cast<int>(time.seconds().count()));
  const std::string_view name = level_name(level);
  std::string line;
  line.reserve(static_cast<std::size_t>(n) + target.size() + name.size() + message.size() + 5);
  line.append(stamp, static_cast<std::size_t>(n));
  line.append(target);
  line.append("][");
  line.append(name);
  line.append("] ");
  line.append(message);
  line.push_back('\n');
  return line;
}

namespace {

void report_failure(std::string_view line, Level level, std::string_view target,
                    std::string_view message, int err) {
  std::string report = "Error performing logging.\n\tattempted to log: ";
  // format_line always ends the line with '\n', so size() is at least 1 and this drops only that
  // newline.
  report.append(line.substr(0, line.size() - 1));  // without its end
  report.append("\n\trecord: level ");
  report.append(level_name(level));
  report.append(", target ");
  report.append(target);
  report.append(", message ");
  report.append(message);
  report.append("\n\terror: ");
  report.append(os_error_text(err));
  report.push_back('\n');
  write_all(standard_error_handle(), report);
}

// The logger is fixed once it is built. write is const and may run on many threads at once; the
// files and standard output serialise their own lines.
class Logger {
 public:
  Logger(std::optional<FileHandle> standardOutput, std::vector<std::unique_ptr<LogFile>> files,
         std::function<void(const Entry&)> last)
      : stdout_(standardOutput), files_(std::move(files)), last_(std::move(last)) {}

  void write(Level level, std::string_view target, std::string_view message) const {
    const std::string line = format_line(std::chrono::system_clock::now(), level, target, message);
    if (stdout_) {
      const int err = write_standard_output(line, *stdout_);
      // A process without standard output simply has no such output.
      if (err != 0 && !is_bad_handle_error(err)) report_failure(line, level, target, message, err);
    }
    for (const auto& file : files_) {
      if (const int err = file->write(line); err != 0) {
        report_failure(line, level, target, message, err);
      }
    }
    if (last_) {
      // The views point into line and the caller's arguments, so they are valid only for the
      // length of this call.
      last_(Entry{level, target, message, std::string_view(line).substr(0, line.size() - 1)});
    }
  }

 private:
  std::optional<FileHandle> stdout_;
  std::vector<std::unique_ptr<LogFile>> files_;
  std::function<void(const Entry&)> last_;
};

// Records may still arrive from other threads while the process exits, so the logger's slot
// is never destroyed.
struct Slot {
  std::mutex mutex;
  std::shared_ptr<const Logger> logger;  // guarded by mutex
};

Slot& slot() {
  alignas(Slot) static unsigned char storage[sizeof(Slot)];
  // Placement new into static storage means no destructor ever runs, so a record that races
  // process exit still finds a live mutex.
  static Slot* const s = ::new (storage) Slot();
  return *s;
}

std::shared_ptr<const Logger> current_logger() {
  std::lock_guard lock(slot().mutex);
  // The copy keeps the logger and its files alive for the whole write, even if uninstall() runs
  // meanwhile.
  return slot().logger;
}

}  // namespace

Error log_file_error(std::string_view action, const std::filesystem::path& path,
                     std::string_view reason) {
  std::string text = "cannot ";
  text.append(action);
  text.append(" the log file ");
  text.append(path_to_utf8(path));
  text.append(": ");
  text.append(reason);
  return make_error(std::move(text));
}

int write_standard_output(std::string_view text, FileHandle to) {
  // One lock for the whole process, as standard output is one per process.
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  return write_all_no_sigpipe(to, text);
}

Result<void> install(Settings settings) {
  // The lock is held while the files open, so concurrent records wait in current_logger() until
  // install finishes. A second install fails before anything is opened.
  std::lock_guard lock(slot().mutex);
  if (slot().logger) return make_error("another logger is already installed");
  std::optional<FileHandle> standardOutput = settings.standardOutput;
  // A handle that is not open is dropped here, so write never tries it.
  if (standardOutput && !is_open_handle(*standardOutput)) standardOutput.reset();
  std::vector<std::unique_ptr<LogFile>> files;
  for (const auto& path : settings.files) {
    auto file = LogFile::open(path);
    // The files opened so far close as the vector is destroyed, and the slot stays empty.
    if (!file) return file.error();
    files.push_back(std::move(*file));
  }
  slot().logger =
      std::make_shared<const Logger>(standardOutput, std::move(files), std::move(settings.last));
  return {};
}

bool installed() { return current_logger() != nullptr; }

void uninstall() {
  std::shared_ptr<const Logger> old;
  {
    std::lock_guard lock(slot().mutex);
    old = std::move(slot().logger);
    slot().logger = nullptr;
  }
  // `old` closes the files here, outside the lock, unless a record still holds them.
}

void record(Level level, std::string_view target, std::string_view message) {
  // The test sink sees the record even when no logger is installed.
  notify_test_sink(level, target, message);
  if (const auto logger = current_logger()) logger->write(level, target, message);
}

}  // namespace appshell::log
