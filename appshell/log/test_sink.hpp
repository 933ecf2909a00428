#pragma once
// Lets a test see every record as it is written, whatever outputs are installed.
#include <functional>
#include <string_view>

#include "appshell/log/log.hpp"

namespace appshell::log {

using TestSink = std::function<void(Level, std::string_view target, std::string_view message)>;

// Replaces the sink; an empty function removes it.
void set_test_sink(TestSink sink);

// Called by record() for every record.
void notify_test_sink(Level level, std::string_view target, std::string_view message);

}  // namespace appshell::log
