// The program's allocator: an allocation that cannot be satisfied ends the process at once.
// It writes "memory allocation of N bytes failed" to standard error and ends at once, with no
// unwinding: nothing of ours can carry on without the memory, and unwinding would run code
// that may allocate again. Nothing on the failure path allocates: the text is put together
// on the stack and written straight to the standard error handle. No part of the program installs a
// new handler.
//
// An exception that nothing catches (or any other call of std::terminate) ends the same way:
// a line on standard error, then the fail-fast, never the C runtime's abort.
#ifdef _WIN32
#include <malloc.h>   // _aligned_malloc
#include <windows.h>  // FAST_FAIL_FATAL_APP_EXIT
#endif

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <exception>
#include <new>
#include <string_view>

#include "appshell/base/write_all.hpp"

namespace {

// Ends the process without unwinding or clean-up. On Windows that is the system's fail-fast
// (what __fastfail does): the C runtime's abort may show a message box in a GUI program.
[[noreturn]] void end_at_once() noexcept {
#ifdef _WIN32
  asm volatile("int $0x29" ::"c"(FAST_FAIL_FATAL_APP_EXIT) : "memory");
  __builtin_unreachable();
#else
  std::abort();
#endif
}

[[noreturn]] void allocation_failed(std::size_t size) noexcept {
  constexpr std::string_view kHead = "memory allocation of ";
  constexpr std::string_view kTail = " bytes failed\n";
  char digits[20];  // a 64-bit size has at most 20 decimal digits
  std::size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + size % 10);
    size /= 10;
  } while (size != 0);
  char text[kHead.size() + sizeof digits + kTail.size()];
  char* out = std::copy(kHead.begin(), kHead.end(), text);
  out = std::reverse_copy(digits, digits + n, out);
  out = std::copy(kTail.begin(), kTail.end(), out);
  appshell::write_all(appshell::standard_error_handle(),
                      std::string_view(text, static_cast<std::size_t>(out - text)));
  end_at_once();
}

[[noreturn]] void terminated() noexcept {
  const appshell::FileHandle err = appshell::standard_error_handle();
  if (const std::exception_ptr current = std::current_exception()) {
    appshell::write_all(err, "the program ended on an exception nothing caught");
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      appshell::write_all(err, ": ");
      appshell::write_all(err, e.what());
    } catch (...) {
    }
    appshell::write_all(err, "\n");
  } else {
    appshell::write_all(err, "the program ended: terminate was called\n");
  }
  end_at_once();
}

[[maybe_unused]] const std::terminate_handler kPreviousTerminate = std::set_terminate(&terminated);

void* allocate(std::size_t size) noexcept { return std::malloc(size == 0 ? 1 : size); }

// Over-aligned blocks come from the C runtime's aligned allocator; on Windows they must go
// back through its own release.
void* allocate(std::size_t size, std::align_val_t align) noexcept {
  const std::size_t alignment = std::max(static_cast<std::size_t>(align), sizeof(void*));
#ifdef _WIN32
  return ::_aligned_malloc(size == 0 ? 1 : size, alignment);
#else
  void* p = nullptr;
  return ::posix_memalign(&p, alignment, size == 0 ? 1 : size) == 0 ? p : nullptr;
#endif
}

void release_aligned(void* p) noexcept {
#ifdef _WIN32
  ::_aligned_free(p);
#else
  std::free(p);
#endif
}

template <class... Align>
void* allocate_or_end(std::size_t size, Align... align) noexcept {
  if (void* p = allocate(size, align...)) return p;
  allocation_failed(size);
}

}  // namespace

void* operator new(std::size_t size) { return allocate_or_end(size); }
void* operator new[](std::size_t size) { return allocate_or_end(size); }
void* operator new(std::size_t size, std::align_val_t align) {
  return allocate_or_end(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align) {
  return allocate_or_end(size, align);
}

// The nothrow forms keep their contract: their callers handle a null pointer themselves.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return allocate(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return allocate(size, align);
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { release_aligned(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release_aligned(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release_aligned(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release_aligned(p); }
