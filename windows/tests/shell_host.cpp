// A host for the shell facility's Windows suite: it spawns through the facility, as the page
// would, a shell_child that starts a sleeper of its own, writes the child's id to the file
// named first, and then waits to be killed. The sleeper's id goes to the file named second.
// It also executes a shell_child that starts a sleeper, whose id goes to the file named third.
#include <windows.h>

#include "appshell/facilities/shell_facility.hpp"
#include "tests/unit/fake_app.hpp"
#include "windows/tests/shell_support.hpp"

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) return 2;
  appshell::ShellFacility facility;
  testsupport::FakeApp app(wintest::shell_table());
  auto reply = app.call(facility, "spawn",
                        {{"program", "exec-child"},
                         {"args", {"sleeper", appshell::from_wide(argv[2]), "sleep"}},
                         {"onEvent", "__CHANNEL__:1"}},
                        app.grants("plugin:shell|spawn"));
  if (!reply || !reply->ok) return 3;
  wintest::write_file_whole(argv[1], reply->value.at("pid").dump());
  // Never answered: the child sleeps until the host is killed.
  auto executed = app.start(
      facility, "execute",
      {{"program", "exec-child"}, {"args", {"sleeper", appshell::from_wide(argv[3]), "sleep"}}},
      app.grants("plugin:shell|execute"));
  if (!executed) return 4;
  for (;;) Sleep(INFINITE);
}
