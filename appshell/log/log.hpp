#pragma once
// The process-wide logger: records from any thread go to every installed output.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "appshell/base/result.hpp"
#include "appshell/base/write_all.hpp"

namespace appshell::log {

// The numbers travel to the page as they are.
enum class Level : std::uint8_t { Trace = 1, Debug = 2, Info = 3, Warn = 4, Error = 5 };

std::string_view level_name(Level level);  // "TRACE" … "ERROR"

// Writes one record under `target`. Records written before a logger is installed are
// dropped.
void record(Level level, std::string_view target, std::string_view message);

inline void trace(std::string_view target, std::string_view m) { record(Level::Trace, target, m); }
inline void debug(std::string_view target, std::string_view m) { record(Level::Debug, target, m); }
inline void info(std::string_view target, std::string_view m) { record(Level::Info, target, m); }
inline void warn(std::string_view target, std::string_view m) { record(Level::Warn, target, m); }
inline void error(std::string_view target, std::string_view m) { record(Level::Error, target, m); }

// "[YYYY-MM-DD][HH:MM:SS][target][LEVEL] message\n", the clock read in UTC.
std::string format_line(std::chrono::system_clock::time_point at, Level level,
                        std::string_view target, std::string_view message);

// One record as the last output sees it. `line` is the formatted line without its end.
struct Entry {
  Level level;
  std::string_view target;
  std::string_view message;
  std::string_view line;
};

struct Settings {
  // Where standard output goes; empty for none.
  std::optional<FileHandle> standardOutput = standard_output_handle();
  // Opened in this order when the logger is installed: a file over kMaxFileSize bytes is
  // deleted first, then each is opened for appending and created when missing. Their
  // folders must exist.
  std::vector<std::filesystem::path> files;
  // Runs on the recording thread after the other outputs; it must not block.
  std::function<void(const Entry&)> last;
};

inline constexpr std::uintmax_t kMaxFileSize = 40000;

// Writes all of `text` to standard output (or to `to` standing in for it) under the lock that
// every writer to it takes, log lines included, so that no two writes mix; 0, or the system
// error code of the failure. A closed reader gives an error, never a SIGPIPE.
int write_standard_output(std::string_view text, FileHandle to = standard_output_handle());

// Opens the outputs and makes them the process's only logger. Fails when an output cannot
// be opened or another logger is already installed.
Result<void> install(Settings settings);

// Whether a logger is installed, for a route from another logging system that writes its own
// way while there is none.
bool installed();

// Drops the installed logger, so that tests can install another; records already being
// written finish on the old outputs.
void uninstall();

}  // namespace appshell::log
