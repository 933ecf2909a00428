// The system's random source failing: its failure is reported at once, and the shell's build
// fails with it, rather than the source being asked again for ever. The failing source is this
// suite's own, put in the place of BCryptGenRandom in the suite's import table.
#include <gtest/gtest.h>
#include <windows.h>
// bcrypt.h needs windows.h before it.
#include <bcrypt.h>

#include <cstring>

#include "appshell/core/random.hpp"
#include "appshell/core/shell.hpp"
#include "windows/tests/import_patch.hpp"

namespace {

using wintest::ImportPatch;
using Generator = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE, PUCHAR, ULONG, ULONG);

int g_calls = 0;

// Fails the first thousand calls, as a broken source would; a caller that asked again and again
// would get bytes in the end, and be seen to have asked more than once.
NTSTATUS WINAPI failing_source(BCRYPT_ALG_HANDLE, PUCHAR buffer, ULONG size, ULONG) {
  if (++g_calls <= 1000) return static_cast<NTSTATUS>(0xC0000001L);  // STATUS_UNSUCCESSFUL
  std::memset(buffer, 7, size);
  return 0;
}

TEST(RandomSourceWindows, AFailingSourceIsReportedNotAskedAgain) {
  ImportPatch patch("bcrypt.dll", "BCryptGenRandom", reinterpret_cast<void*>(&failing_source));
  ASSERT_TRUE(patch.patched());
  unsigned char bytes[16] = {};
  g_calls = 0;
  const auto filled = appshell::random_bytes(bytes);
  ASSERT_FALSE(filled);
  EXPECT_EQ(filled.error().message, "the system's random source failed (status 0xc0000001)");
  EXPECT_EQ(g_calls, 1);

  // The run's key is drawn as the builder is made; the build fails with the source's failure.
  g_calls = 0;
  appshell::Builder builder;
  auto shell = builder.build({}, nullptr);
  ASSERT_FALSE(shell);
  EXPECT_EQ(shell.error().message, "the system's random source failed (status 0xc0000001)");
  EXPECT_EQ(g_calls, 1);
}

}  // namespace
