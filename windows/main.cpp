// The Windows program's entry. The window and web view have no Windows backend yet, so start-up
// ends the way a failed application build does: the report on standard error, exit code 101.
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void run() {
  std::fputs(
      "error while running application: this Windows build has no window or web view backend "
      "yet\n",
      stderr);
  std::exit(101);
}

}  // namespace

int main() { run(); }
