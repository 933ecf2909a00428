// The program's allocator on Windows: an allocation that cannot be satisfied writes its size to
// standard error and ends the process through the system's fail-fast, with no message box and no
// unwinding; the nothrow form still hands its caller a null pointer.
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

}  // namespace
