// The console window each child gets, as a user would see it: none for the page's polls,
// run_cmd and the shell facility's children (a window flashing on the user's screen every
// 500 ms otherwise), a new one for run_wsl_show. Runs under wine on an X display of its own
// (windows/with-display): without one wine makes no console window at all. Like the program, a
// GUI program, the suite has no console of its own that a child could share.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "appshell/facilities/shell_facility.hpp"
#include "src/commands.hpp"
#include "tests/unit/fake_app.hpp"
#include "windows/tests/shell_support.hpp"
#include "windows/tests/wsl_standin.hpp"

namespace {

const auto* const kStandIn = ::testing::AddGlobalTestEnvironment(new wintest::WslStandIn);

// What a stand-in printed: "window" or "none"; a failure's text otherwise.
std::string text(const appshell::Result<std::string>& r) { return r ? *r : r.error().message; }

TEST(ConsoleWindow, OnlyRunWslShowOpensOne) {
  FreeConsole();
  const std::string wsl = appshell::from_wide(wintest::own_folder() + L"\\wsl-standin\\wsl.exe");
  EXPECT_EQ(text(lumenstart::run_wsl({"console"})), "none");
  EXPECT_EQ(text(lumenstart::run_wsl_show({"console"})), "window");
  EXPECT_EQ(text(lumenstart::run_cmd(wsl, {"console"})), "none");

  appshell::ShellFacility facility;
  testsupport::FakeApp app{wintest::shell_table()};
  auto executed = app.call(facility, "execute", {{"program", "exec-child"}, {"args", {"console"}}},
                           app.grants("plugin:shell|execute"));
  ASSERT_TRUE(executed && executed->ok) << (executed ? executed->value.dump() : "no reply");
  EXPECT_EQ(executed->value["stdout"], "none");
  auto spawned =
      app.call(facility, "spawn",
               {{"program", "exec-child"}, {"args", {"console"}}, {"onEvent", "__CHANNEL__:1"}},
               app.grants("plugin:shell|spawn"));
  ASSERT_TRUE(spawned && spawned->ok) << (spawned ? spawned->value.dump() : "no reply");
  EXPECT_EQ(testsupport::child_events(app.wait_for_end(1)).out, std::vector<std::string>{"none"});
  facility.on_exit(app);
}

}  // namespace
