#pragma once
// A log file held open for appending. Each platform opens it its own way, in its twin
// log_file_posix.cpp or log_file_windows.cpp.
#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>

#include "appshell/base/result.hpp"
#include "appshell/base/write_all.hpp"

namespace appshell::log {

class LogFile {
 public:
  // Deletes a file over kMaxFileSize bytes first, then opens the path for appending, creating
  // it when missing. Only a regular file is a log file.
  static Result<std::unique_ptr<LogFile>> open(const std::filesystem::path& path);

  explicit LogFile(FileHandle handle) : handle_(handle) {}
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // One line at a time, so lines from different threads never mix; 0, or the system error
  // code of the failure.
  int write(std::string_view line) {
    std::lock_guard lock(mutex_);
    return write_all(handle_, line);
  }

 private:
  FileHandle handle_;
  std::mutex mutex_;
};

// "cannot {action} the log file {path}: {reason}".
Error log_file_error(std::string_view action, const std::filesystem::path& path,
                     std::string_view reason);

inline Error not_a_regular_file(const std::filesystem::path& path) {
  return log_file_error("open", path, "not a regular file");
}

}  // namespace appshell::log
