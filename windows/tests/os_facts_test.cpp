// What the os facility tells the page about Windows comes from the system.
#include <gtest/gtest.h>

#include <regex>

#include "appshell/facilities/os_facility.hpp"

namespace {

TEST(OsFacts, DescribeTheRunningSystem) {
  const appshell::SystemFacts facts = appshell::system_facts();
  EXPECT_EQ(facts.family, "windows");
  EXPECT_EQ(facts.osType, "windows");
  EXPECT_EQ(facts.exeExtension, "exe");
  EXPECT_EQ(facts.arch, "x86_64");  // this build's own machine, which the test runs on
  // The kernel's major.minor.build, not the figure a missing manifest entry would give.
  std::smatch parts;
  ASSERT_TRUE(std::regex_match(facts.version, parts, std::regex(R"((\d+)\.(\d+)\.(\d+))")))
      << facts.version;
  EXPECT_GE(std::stoi(parts[1]), 6);
  EXPECT_TRUE(facts.locale.empty() ||
              std::regex_match(facts.locale, std::regex(R"([a-z]+(-\w+)*)")))
      << facts.locale;
}

}  // namespace
