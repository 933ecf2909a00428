#include "appshell/log/test_sink.hpp"

#include <memory>
#include <mutex>
#include <utility>

namespace appshell::log {

namespace {

std::mutex& sink_mutex() {
  static std::mutex m;
  return m;
}

// Shared so that a record in flight keeps its sink alive while the test replaces it.
std::shared_ptr<const TestSink>& sink_slot() {
  static std::shared_ptr<const TestSink> sink;
  return sink;
}

}  // namespace

void set_test_sink(TestSink sink) {
  auto next = sink ? std::make_shared<const TestSink>(std::move(sink)) : nullptr;
  std::lock_guard lock(sink_mutex());
  sink_slot() = std::move(next);
}

void notify_test_sink(Level level, std::string_view target, std::string_view message) {
  std::shared_ptr<const TestSink> sink;
  {
    std::lock_guard lock(sink_mutex());
    sink = sink_slot();
  }
  if (sink) (*sink)(level, target, message);
}

}  // namespace appshell::log
