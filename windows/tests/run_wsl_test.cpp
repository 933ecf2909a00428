// The page commands against the wsl.exe stand-in, under wine: what `run_wsl` gives back for
// the lists wsl.exe prints in UTF-16LE and for UTF-8 output from inside the distribution, and
// the arguments it passes.
#include <gtest/gtest.h>
#include <windows.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "src/commands.hpp"
#include "windows/tests/wsl_standin.hpp"

namespace {

using namespace std::string_literals;
using lumenstart::ArgList;
using wintest::EnvScope;
using wintest::WslStandIn;

const auto* const kStandIn = ::testing::AddGlobalTestEnvironment(new WslStandIn);

// What wsl.exe writes for `text` when its output is a pipe: UTF-16LE, CR LF.
std::string utf16le(std::string_view ascii) {
  std::string out;
  for (const char c : ascii) {
    if (c == '\n') out += "\r\0"s;
    out += c;
    out += '\0';
  }
  return out;
}

TEST(RunWsl, GivesWhatTheStandInPrintsAsTheTrimmedText) {
  const std::string noDistros =
      "Windows Subsystem for Linux has no installed distributions.\n"
      "You can resolve this by installing a distribution with the instructions below:\n\n"
      "Use 'wsl.exe --list --online' to list available distributions\n"
      "and 'wsl.exe --install <Distro>' to install.\n";
  const struct {
    const char* name;
    ArgList args;
    const wchar_t* distros;
    const wchar_t* utf8Setting;
    std::string text;
  } cases[] = {
      // UTF-16LE keeps its NULs, and the NUL after the last line feed keeps that line feed.
      {"the list",
       {"-l"},
       L"Ubuntu-22.04*;Ubuntu-22.04-Dev+",
       nullptr,
       utf16le("Windows Subsystem for Linux Distributions:\nUbuntu-22.04 (Default)\n"
               "Ubuntu-22.04-Dev\n")},
      {"the running list",
       {"-l", "--running", "-q"},
       L"Debian;Ubuntu-22.04*+",
       nullptr,
       utf16le("Ubuntu-22.04\n")},
      {"nothing runs", {"-l", "--running", "-q"}, L"Ubuntu-22.04*", nullptr, ""},
      // A failing exit (-1 here) still gives its standard output.
      {"no distribution", {"-l"}, L"", nullptr, utf16le(noDistros)},
      {"UTF-8 asked for", {"-l", "-q"}, L"Ubuntu-22.04*;Debian", L"1", "Ubuntu-22.04\r\nDebian"},
      {"addresses from inside",
       {"hostname", "-I"},
       L"Ubuntu-22.04*+",
       nullptr,
       "172.28.1.2 10.0.0.5"},
      {"UTF-8 from inside",
       {"-e", "echo", "\u3000J\u00f6rg \u65e5\u672c\u00a0"},
       L"",
       nullptr,
       "J\u00f6rg \u65e5\u672c"},
      // With no arguments the shell reads its input, the null device, and ends at once.
      {"no arguments", {}, L"", nullptr, ""},
      {"only standard error", {"-e", "no-such-command"}, L"", nullptr, ""},
  };
  EnvScope addresses(L"LUMENSTART_WSL_ADDRESSES", L"172.28.1.2 10.0.0.5");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EnvScope distros(L"LUMENSTART_WSL_DISTROS", c.distros);
    EnvScope utf8Setting(L"WSL_UTF8",
                         c.utf8Setting ? std::optional<std::wstring>(c.utf8Setting) : std::nullopt);
    for (auto text : {lumenstart::run_wsl(c.args), lumenstart::run_wsl_show(c.args)}) {
      ASSERT_TRUE(text) << text.error().message;
      EXPECT_EQ(*text, c.text);
    }
  }
}

TEST(RunWsl, ArgumentsReachWslWholeAndFailuresAreTheLayersTexts) {
  const ArgList args = {"-e",
                        "bash",
                        "-c",
                        "getent passwd {1000..2000} | cut -d: -f1",
                        "",
                        "a\tb",
                        "q\"uote\"",
                        "back\\slash\\",
                        "\\\\server\\share\\",
                        "%PATH%",
                        "^&|<>",
                        "J\u00f6rg"};
  const auto before = WslStandIn::recorded().size();
  ASSERT_TRUE(lumenstart::run_wsl(args));
  const auto starts = WslStandIn::recorded();
  ASSERT_EQ(starts.size(), before + 1);
  EXPECT_EQ(starts.back(), nlohmann::json(args));

  auto nul = lumenstart::run_wsl({"echo", "a\0b"s});
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error().message,
            R"(Error { kind: InvalidInput, message: "nul byte found in provided data" })");
  {
    EnvScope path(L"PATH", L"C:\\lumenstart-nowhere");
    auto missing = lumenstart::run_wsl({"-l"});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, R"(Error { kind: NotFound, message: "program not found" })");
  }
  EXPECT_EQ(WslStandIn::recorded().size(), before + 1);  // neither failure started wsl
}

// A GUI program usually has no standard output: what run_cmd and check_exist print is then
// dropped, and the commands answer as ever.
TEST(ProcessCommands, PrintingWithoutStandardOutputIsDropped) {
  const HANDLE own = GetStdHandle(STD_OUTPUT_HANDLE);
  const std::string wsl = appshell::from_wide(wintest::own_folder() + L"\\wsl-standin\\wsl.exe");
  for (const HANDLE none : {HANDLE(nullptr), INVALID_HANDLE_VALUE}) {
    SetStdHandle(STD_OUTPUT_HANDLE, none);
    auto ran = lumenstart::run_cmd(wsl, {"echo", "printed"});
    const bool exists = lumenstart::check_exist("C:\\true");
    SetStdHandle(STD_OUTPUT_HANDLE, own);
    ASSERT_TRUE(ran) << ran.error().message;
    EXPECT_EQ(*ran, "printed");
    EXPECT_TRUE(exists);
  }
}

}  // namespace
