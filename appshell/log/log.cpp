#include "appshell/log/log.hpp"

#include <fcntl.h>
#include <glib.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

#include "appshell/base/write_all.hpp"
#include "appshell/log/test_sink.hpp"

namespace appshell::log {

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

std::string format_line(std::chrono::system_clock::time_point at, Level level,
                        std::string_view target, std::string_view message) {
  using namespace std::chrono;
  const auto secs = floor<seconds>(at);
  const auto day = floor<days>(secs);
  const year_month_day date{day};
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
  write_all(STDERR_FILENO, report);
}

struct FileOutput {
  int fd = -1;
  std::mutex mutex;  // one line at a time, so lines from different threads never mix
  ~FileOutput() {
    if (fd >= 0) ::close(fd);
  }
};

class Logger {
 public:
  Logger(int standardOutput, std::vector<std::unique_ptr<FileOutput>> files,
         std::function<void(const Entry&)> last)
      : stdout_(standardOutput), files_(std::move(files)), last_(std::move(last)) {}

  void write(Level level, std::string_view target, std::string_view message) const {
    const std::string line = format_line(std::chrono::system_clock::now(), level, target, message);
    if (stdout_ >= 0) {
      const int err = write_standard_output(line, stdout_);
      // A process without standard output simply has no such output.
      if (err != 0 && err != EBADF) report_failure(line, level, target, message, err);
    }
    for (const auto& file : files_) {
      int err;
      {
        std::lock_guard lock(file->mutex);
        err = write_all(file->fd, line);
      }
      if (err != 0) report_failure(line, level, target, message, err);
    }
    if (last_) {
      last_(Entry{level, target, message, std::string_view(line).substr(0, line.size() - 1)});
    }
  }

 private:
  int stdout_;
  std::vector<std::unique_ptr<FileOutput>> files_;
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
  static Slot* const s = ::new (storage) Slot();
  return *s;
}

std::shared_ptr<const Logger> current_logger() {
  std::lock_guard lock(slot().mutex);
  return slot().logger;
}

// Only a regular file is a log file. A FIFO in its place would hold start-up in open() until
// some reader came, so the open never waits, and the file that was opened is checked again in
// case the name changed after the first look.
Result<std::unique_ptr<FileOutput>> open_log_file(const std::filesystem::path& path) {
  const auto not_regular = [&] {
    return make_error("cannot open the log file " + path.string() + ": not a regular file");
  };
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode)) return not_regular();
    if (static_cast<std::uintmax_t>(info.st_size) > kMaxFileSize && ::unlink(path.c_str()) != 0) {
      return make_error("cannot delete the log file " + path.string() + ": " +
                        os_error_text(errno));
    }
  } else if (errno != ENOENT) {
    return make_error("cannot examine the log file " + path.string() + ": " + os_error_text(errno));
  }
  auto file = std::make_unique<FileOutput>();
  file->fd =
      ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
  const auto cannot_open = [&] {
    return make_error("cannot open the log file " + path.string() + ": " + os_error_text(errno));
  };
  if (file->fd < 0 || ::fstat(file->fd, &info) != 0) return cannot_open();
  if (!S_ISREG(info.st_mode)) return not_regular();
  // Writes to the file wait for the disk as before.
  const int flags = ::fcntl(file->fd, F_GETFL);
  if (flags < 0 || ::fcntl(file->fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return cannot_open();
  return file;
}

Level glib_level(GLogLevelFlags flags) {
  if (flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) return Level::Error;
  if (flags & G_LOG_LEVEL_WARNING) return Level::Warn;
  if (flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) return Level::Info;
  return Level::Debug;
}

GLogWriterOutput glib_writer(GLogLevelFlags flags, const GLogField* fields, gsize count,
                             gpointer user_data) {
  if (!current_logger()) return g_log_writer_default(flags, fields, count, user_data);
  const char* domain = nullptr;
  std::string_view message;
  for (gsize i = 0; i < count; ++i) {
    const auto* value = static_cast<const char*>(fields[i].value);
    if (value == nullptr) continue;
    if (std::strcmp(fields[i].key, "GLIB_DOMAIN") == 0) {
      domain = value;
    } else if (std::strcmp(fields[i].key, "MESSAGE") == 0) {
      message = fields[i].length < 0
                    ? std::string_view(value)
                    : std::string_view(value, static_cast<std::size_t>(fields[i].length));
    }
  }
  // Every level is recorded, debug and info included, whatever G_MESSAGES_DEBUG says.
  record(glib_level(flags), domain != nullptr ? std::string_view(domain) : "glib", message);
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

int write_standard_output(std::string_view text, int fd) {
  // One lock for the whole process, as standard output is one per process.
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  return write_all_no_sigpipe(fd, text);
}

Result<void> install(Settings settings) {
  std::lock_guard lock(slot().mutex);
  if (slot().logger) return make_error("another logger is already installed");
  int standardOutput = settings.standardOutput;
  if (standardOutput >= 0 && ::fcntl(standardOutput, F_GETFD) < 0) standardOutput = -1;
  std::vector<std::unique_ptr<FileOutput>> files;
  for (const auto& path : settings.files) {
    auto file = open_log_file(path);
    if (!file) return file.error();
    files.push_back(std::move(*file));
  }
  slot().logger =
      std::make_shared<const Logger>(standardOutput, std::move(files), std::move(settings.last));
  // GLib takes one writer per process; while no logger is installed it writes as before.
  static std::once_flag glib_route;
  std::call_once(glib_route, [] { g_log_set_writer_func(glib_writer, nullptr, nullptr); });
  return {};
}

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
  notify_test_sink(level, target, message);
  if (const auto logger = current_logger()) logger->write(level, target, message);
}

}  // namespace appshell::log
