// A process that crashes: "suite" with the suites' own ending of a crash (tests/end_children.cpp,
// linked in), "bare" with the system's alone, which is the test prefix's to set.
#include <windows.h>

#include <cstring>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  if (std::strcmp(argv[1], "bare") == 0) SetUnhandledExceptionFilter(nullptr);
  volatile int* nowhere = nullptr;
  *nowhere = 1;
  return 0;
}
