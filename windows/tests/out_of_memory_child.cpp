// Linked with the program's allocator: asks for more memory than any machine has, in the form
// its one argument names; or lets an exception go uncaught ("throw", on a thread of its own with
// "thread"), or calls std::terminate ("terminate").
#include <cstdint>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

namespace {
void* volatile sink = nullptr;
constexpr std::size_t kTooMuch = SIZE_MAX / 4;
}  // namespace

int main(int argc, char** argv) {
  const std::string form = argc > 1 ? argv[1] : "";
  if (form == "new") sink = ::operator new(kTooMuch);
  if (form == "aligned") sink = ::operator new (kTooMuch, std::align_val_t{64});
  if (form == "nothrow") {
    sink = new (std::nothrow) char[kTooMuch];
    return sink == nullptr ? 0 : 1;
  }
  if (form == "throw") throw std::runtime_error("the page went away");
  if (form == "thread") std::thread([] { throw std::runtime_error("the page went away"); }).join();
  if (form == "terminate") std::terminate();
  return 2;  // the allocation returned, or the program went on
}
