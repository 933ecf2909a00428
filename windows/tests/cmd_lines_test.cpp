// The page's own command lines, as the page builds them, through the shell facility's execute
// and wine's real command interpreter, `reg` and `start`: what reaches the programs behind them.
// Stand-ins of ours go first on PATH for `wsl`, `findstr` and `taskkill`, and note what they got.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "appshell/facilities/shell_facility.hpp"
#include "tests/unit/fake_app.hpp"
#include "windows/tests/shell_support.hpp"
#include "windows/tests/wsl_standin.hpp"

namespace {

using appshell::Json;
using wintest::EnvScope;
using wintest::WslStandIn;

const auto* const kStandIn = ::testing::AddGlobalTestEnvironment(new WslStandIn);

// The capability table's exec-cmd: the command interpreter with any arguments.
appshell::CapabilityTable cmd_table() {
  appshell::CapabilityTable table;
  table.allowedCommands["plugin:shell|execute"] = {testsupport::main_window_grant(1)};
  appshell::ScopeLists programs;
  programs.allow.push_back({{"args", true}, {"cmd", "cmd"}, {"name", "exec-cmd"}});
  table.commandScopes[1] = programs;
  return table;
}

class CmdLines : public ::testing::Test {
 protected:
  CmdLines()
      : record_(std::filesystem::temp_directory_path() /
                ("lumenstart-cmd-" + std::to_string(GetCurrentProcessId()) + ".jsonl")),
        recordScope_(L"LUMENSTART_CMD_RECORD", record_.native()),
        path_(L"PATH", wintest::own_folder() + L"\\cmd-standins;" +
                           wintest::get_env(L"PATH").value_or(L"")) {
    std::filesystem::remove(record_);
  }
  ~CmdLines() override {
    facility_.on_exit(app_);
    std::filesystem::remove(record_);
  }

  // The page's `executeCmd`: exec-cmd through execute, its output.
  Json execute(const std::vector<std::string>& args) {
    auto reply = app_.call(facility_, "execute", {{"program", "exec-cmd"}, {"args", args}},
                           app_.grants("plugin:shell|execute"));
    EXPECT_TRUE(reply && reply->ok) << (reply ? reply->value.dump() : "no reply");
    return reply && reply->ok ? reply->value : Json();
  }
  // What the findstr and taskkill stand-ins got, in order.
  std::vector<Json> recorded() const {
    std::vector<Json> starts;
    std::ifstream in(record_);
    for (std::string line; std::getline(in, line);) starts.push_back(Json::parse(line));
    return starts;
  }

  std::filesystem::path record_;
  EnvScope recordScope_;
  EnvScope path_;
  appshell::ShellFacility facility_;
  testsupport::FakeApp app_{cmd_table()};
};

// The QuickEdit value as the page reads it and writes it, through wine's reg and our findstr.
TEST_F(CmdLines, QuickEditLinesReadAndWriteTheRegistryValue) {
  const auto reg_add = [](const char* value) -> std::vector<std::string> {
    return {"/c", "reg",       "add", "HKCU\\Console", "/v", "QuickEdit",
            "/t", "REG_DWORD", "/d",  value,           "/f"};
  };
  const std::vector<std::string> query = {
      "/c", "reg", "query", "HKCU\\Console", "/v", "QuickEdit", "|", "findstr", "/ri", "REG_DWORD"};
  DWORD old = 0, size = sizeof old;
  const bool had = RegGetValueW(HKEY_CURRENT_USER, L"Console", L"QuickEdit", RRF_RT_REG_DWORD,
                                nullptr, &old, &size) == ERROR_SUCCESS;
  for (const char* value : {"1", "0"}) {
    SCOPED_TRACE(value);
    execute(reg_add(value));
    DWORD now = 7;
    size = sizeof now;
    ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, L"Console", L"QuickEdit", RRF_RT_REG_DWORD, nullptr,
                           &now, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(std::to_string(now), value);
    // The page takes the third field of what findstr keeps: the value in hexadecimal.
    const std::string out = execute(query)["stdout"].get<std::string>();
    std::istringstream fields(out);
    std::string name, type, data;
    fields >> name >> type >> data;
    EXPECT_EQ(name, "QuickEdit") << out;
    EXPECT_EQ(type, "REG_DWORD") << out;
    EXPECT_EQ(data, std::string("0x") + value) << out;
  }
  const auto starts = recorded();
  ASSERT_EQ(starts.size(), 2u);
  for (const auto& start : starts) {
    EXPECT_EQ(start, (Json{{"program", "findstr"}, {"args", {"/ri", "REG_DWORD"}}}));
  }
  if (had) {
    RegSetKeyValueW(HKEY_CURRENT_USER, L"Console", L"QuickEdit", REG_DWORD, &old, sizeof old);
  } else {
    RegDeleteKeyValueW(HKEY_CURRENT_USER, L"Console", L"QuickEdit");
  }
}

// The close button's and a row's kill, and the path conversion and install lines, each element
// whole at the program behind the interpreter (and behind `start /wait`), the interpreter's
// operators in a path kept as the page's escaping leaves them.
TEST_F(CmdLines, ProgramsBehindTheInterpreterGetEachElementWhole) {
  execute({"/c", "taskkill", "/f", "/t", "/pid", "4242"});
  EXPECT_EQ(
      recorded(),
      std::vector<Json>({Json{{"program", "taskkill"}, {"args", {"/f", "/t", "/pid", "4242"}}}}));

  const struct {
    std::vector<std::string> line;  // as the page hands it to execute
    std::vector<std::string> wsl;   // what wsl gets
  } cases[] = {
      // toWslPath of C:\R&D(x)^y\apps, escaped by cmdArg. (Wine's interpreter expands
      // "%^NAME%", which Windows' leaves for its caret to go, so a percent sign is not tried.)
      {{"/c", "wsl", "-e", "wslpath", "C:\\R^&D^(x^)^^y\\apps"},
       {"-e", "wslpath", "C:\\R&D(x)^y\\apps"}},
      // A path with blanks is quoted by the facility and passed by cmdArg as it is.
      {{"/c", "wsl", "-e", "wslpath", "C:\\Program Files (x86)\\Lumenstart & Co\\apps"},
       {"-e", "wslpath", "C:\\Program Files (x86)\\Lumenstart & Co\\apps"}},
      // An install, in a console of its own that the interpreter waits for.
      {{"/c", "start", "/wait", "wsl", "-u", "alice", "-e", "bash",
        "/mnt/c/Program Files/Lumenstart/apps/audiocraft/install.sh",
        "/home/alice/lumenstart/audiocraft", "/mnt/c/Program Files/Lumenstart/apps/audiocraft"},
       {"-u", "alice", "-e", "bash", "/mnt/c/Program Files/Lumenstart/apps/audiocraft/install.sh",
        "/home/alice/lumenstart/audiocraft", "/mnt/c/Program Files/Lumenstart/apps/audiocraft"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Json(c.line).dump());
    const auto before = WslStandIn::recorded().size();
    execute(c.line);
    const auto starts = WslStandIn::recorded();
    ASSERT_EQ(starts.size(), before + 1);
    EXPECT_EQ(starts.back(), Json(c.wsl));
  }
}

}  // namespace
