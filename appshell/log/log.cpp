#include "appshell/log/log.hpp"

namespace appshell::log {

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Trace: return "TRACE";
    case Level::Debug: return "DEBUG";
    case Level::Info: return "INFO";
    case Level::Warn: return "WARN";
    case Level::Error: return "ERROR";
  }
  return "INFO";
}

void record(Level, std::string_view, std::string_view) {}

}  // namespace appshell::log
