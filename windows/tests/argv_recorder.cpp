// A stand-in handler of web addresses for the shell facility's open suite: registered for a
// scheme, it writes the arguments it was given, one JSON string each, to "argv.json" beside
// itself, whole or not at all.
#include <windows.h>

#include <nlohmann/json.hpp>

#include "windows/tests/shell_support.hpp"

int wmain(int argc, wchar_t** argv) {
  nlohmann::json args = nlohmann::json::array();
  for (int i = 1; i < argc; ++i) args.push_back(appshell::from_wide(argv[i]));
  wintest::write_file_whole(wintest::own_folder() + L"\\argv.json", args.dump());
  return 0;
}
