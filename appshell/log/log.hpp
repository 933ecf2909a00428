#pragma once
// The process-wide logger: records from any thread go to every installed output.
#include <cstdint>
#include <string>
#include <string_view>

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

}  // namespace appshell::log
