// The system's random source fills the whole buffer, fresh each time.
#include "appshell/core/random.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

TEST(RandomBytes, FillsTheWholeBufferWithFreshBytes) {
  std::vector<unsigned char> a(4096), b(4096);
  ASSERT_TRUE(appshell::random_bytes(a));
  ASSERT_TRUE(appshell::random_bytes(b));
  EXPECT_NE(a, b);
  // A partial fill leaves the end as it was: 64 zero bytes from a real source do not happen.
  const auto tail_is_zero = [](const std::vector<unsigned char>& v) {
    return std::all_of(v.end() - 64, v.end(), [](unsigned char c) { return c == 0; });
  };
  EXPECT_FALSE(tail_is_zero(a));
  EXPECT_FALSE(tail_is_zero(b));
}

}  // namespace
