// The program's allocator, linked into this suite as into the program: an allocation that
// cannot be satisfied writes its size to standard error and aborts at once, without unwinding;
// the nothrow forms still hand their caller a null pointer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kAddressSpace = std::size_t{4} << 30;
constexpr std::size_t kTooMuch = (std::size_t{6} << 30) + 123;

// Runs in the death test's child: caps its address space far below kTooMuch, and keeps the
// aborts from leaving core files.
void cap_address_space() {
  const rlimit noCore{0, 0};
  const rlimit cap{kAddressSpace, kAddressSpace};
  if (setrlimit(RLIMIT_CORE, &noCore) != 0 || setrlimit(RLIMIT_AS, &cap) != 0) std::_Exit(3);
}

// Where the allocations go, so that the compiler cannot leave them out.
void* volatile sink = nullptr;

// Says so on standard error if the stack is ever unwound past it.
struct Unwound {
  ~Unwound() { [[maybe_unused]] auto n = ::write(STDERR_FILENO, "unwound\n", 8); }
};

TEST(OutOfMemory, WritesTheRequestedSizeAndAborts) {
  struct Case {
    const char* what;
    std::function<void()> allocate;
    std::size_t reported;
  };
  const Case cases[] = {
      {"operator new", [] { sink = ::operator new(kTooMuch); }, kTooMuch},
      {"new[]", [] { sink = new char[kTooMuch]; }, kTooMuch},
      {"aligned new", [] { sink = ::operator new (kTooMuch, std::align_val_t{64}); }, kTooMuch},
      {"a vector of ints",
       [] {
         std::vector<int> v(kTooMuch / sizeof(int));
         sink = v.data();
       },
       kTooMuch / sizeof(int) * sizeof(int)},
      {"a string",
       [] {
         std::string s(kTooMuch, 'x');
         sink = s.data();
       },
       kTooMuch + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text =
        "memory allocation of " + std::to_string(c.reported) + " bytes failed\n";
    EXPECT_EXIT(
        {
          cap_address_space();
          Unwound guard;
          c.allocate();
          std::_Exit(0);
        },
        testing::KilledBySignal(SIGABRT), testing::Eq(text));
  }
}

TEST(OutOfMemory, NothrowFormsGiveNull) {
  EXPECT_EXIT(
      {
        cap_address_space();
        char* plain = new (std::nothrow) char[kTooMuch];
        void* aligned = ::operator new (kTooMuch, std::align_val_t{64}, std::nothrow);
        std::_Exit(plain == nullptr && aligned == nullptr ? 0 : 1);
      },
      testing::ExitedWithCode(0), testing::Eq(std::string()));
}

}  // namespace
