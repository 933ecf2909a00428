#include "appshell/log/log.hpp"

#include "appshell/log/test_sink.hpp"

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

void record(Level level, std::string_view target, std::string_view message) {
  notify_test_sink(level, target, message);
}

}  // namespace appshell::log
