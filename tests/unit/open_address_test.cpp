// The address rule of the shell facility's `open`, the same on every platform.
#include <gtest/gtest.h>

#include <string>

#include "appshell/facilities/shell_facility.hpp"

// What reaches the handler is one address: nothing in it can end the argument it is given
// as, start another, or be expanded as anything but a URL escape.
TEST(OpenAddress, EncodesWhatCouldSplitOrExpandTheAddressAndBoundsItsLength) {
  const struct {
    std::string path;
    std::string address;
  } kept[] = {
      {"https://example.com/a/b?x=1&y=%2F#top", "https://example.com/a/b?x=1&y=%2F#top"},
      {"tel:+1\" \"--injected-flag", "tel:+1%22%20%22--injected-flag"},
      {"http://x/\" --flag=\"v\" \"", "http://x/%22%20--flag=%22v%22%20%22"},
      {"https://x/%PATH%", "https://x/%25PATH%25"},
      {"https://x/%4", "https://x/%254"},
      {"mailto:a@b.test?subject=hi there", "mailto:a@b.test?subject=hi%20there"},
      {"HTTPS://x/\ta\nb\r\x01\x7f", "HTTPS://x/%09a%0Ab%0D%01%7F"},
      {"https://x/<>^`{|}\\", "https://x/%3C%3E%5E%60%7B%7C%7D%5C"},
      {"https://x/\u00e9\u3000", "https://x/%C3%A9%E3%80%80"},
  };
  for (const auto& c : kept) {
    auto address = appshell::address_to_open(c.path);
    ASSERT_TRUE(address) << c.path << ": " << address.error().message;
    EXPECT_EQ(*address, c.address);
  }
  const std::string head = "https://x/";
  EXPECT_TRUE(
      appshell::address_to_open(head + std::string(appshell::kMaxAddress - head.size(), 'a')));
  auto longer = appshell::address_to_open(head + std::string(appshell::kMaxAddress, 'a'));
  ASSERT_FALSE(longer);
  EXPECT_EQ(longer.error().message,
            "Refused to open an address of 2058 characters: at most 2048 are opened");
  // Encoding counts: 700 blanks are 2,100 characters once encoded.
  EXPECT_FALSE(appshell::address_to_open(head + std::string(700, ' ')));
  auto other = appshell::address_to_open("file:///etc/passwd");
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().message,
            "Refused to open file:///etc/passwd: only http, https, mailto and tel addresses are "
            "opened");
}
