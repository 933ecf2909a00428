// The program's allocator on Windows: an allocation that cannot be satisfied writes its size to
// standard error and ends the process through the system's fail-fast, with no message box and no
// unwinding; the nothrow form still hands its caller a null pointer. An exception nothing
// catches, or std::terminate, ends the same way, never through the C runtime's abort (whose
// message box a GUI program would show).
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>

#include "appshell/process/process.hpp"

namespace {

std::string child_path() {
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string self(path, n);
  return self.substr(0, self.find_last_of('\\') + 1) + "out_of_memory_child.exe";
}

TEST(OutOfMemoryWindows, WritesTheSizeAndFailsFast) {
  const std::string text =
      "memory allocation of " + std::to_string(SIZE_MAX / 4) + " bytes failed\n";
  for (const char* form : {"new", "aligned"}) {
    SCOPED_TRACE(form);
    auto ran = appshell::process::output({.program = child_path(), .args = {form}});
    ASSERT_TRUE(ran) << ran.error().message;
    EXPECT_EQ(ran->stderr_bytes, text);
    // The status a fail-fast ends a process with (STATUS_STACK_BUFFER_OVERRUN).
    EXPECT_EQ(static_cast<std::uint32_t>(ran->status.code().value_or(0)), 0xC0000409u);
  }
}

TEST(OutOfMemoryWindows, NothrowGivesNull) {
  auto ran = appshell::process::output({.program = child_path(), .args = {"nothrow"}});
  ASSERT_TRUE(ran) << ran.error().message;
  EXPECT_EQ(ran->status.code(), 0);
  EXPECT_EQ(ran->stderr_bytes, "");
}

TEST(UncaughtExceptionWindows, WritesALineAndFailsFast) {
  const std::string thrown =
      "the program ended on an exception nothing caught: the page went away\n";
  const struct {
    const char* form;
    std::string text;
  } cases[] = {{"throw", thrown},
               {"thread", thrown},
               {"terminate", "the program ended: terminate was called\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.form);
    auto ran = appshell::process::output({.program = child_path(), .args = {c.form}});
    ASSERT_TRUE(ran) << ran.error().message;
    EXPECT_EQ(ran->stderr_bytes, c.text);
    EXPECT_EQ(static_cast<std::uint32_t>(ran->status.code().value_or(0)), 0xC0000409u);
  }
}

}  // namespace
