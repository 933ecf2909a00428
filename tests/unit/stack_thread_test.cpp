/*
 * Runs a body through appshell::run_on_stack_thread with a stack size and a thread name, then
 * checks from outside what the body saw on its thread: a different thread id, its own stack
 * reservation, its name and how deep it could recurse. own_stack_size reads the reservation
 * through the platform's calls, and deep uses a fixed amount of stack per level. The second test
 * asks for an impossible size and expects an error with a message and a body that never ran.
 */
#include "appshell/runtime/stack_thread.hpp"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
// kernel32 exports it (Windows 10 1607 and later); this mingw's headers do not declare it.
extern "C" __declspec(dllimport) HRESULT WINAPI
    GetThreadDescription(HANDLE thread, PWSTR* description);
#else
#include <pthread.h>
#endif

#include <cstdint>
#include <string>
#include <thread>

namespace {

constexpr std::size_t kEightMiB = 8u * 1024 * 1024;

// The current thread's stack reservation in bytes.
std::size_t own_stack_size() {
#ifdef _WIN32
  ULONG_PTR low = 0, high = 0;
  GetCurrentThreadStackLimits(&low, &high);
  // The limits bound the whole reservation, so their difference is its size in bytes.
  return high - low;
#else
  pthread_attr_t attr;
  pthread_getattr_np(pthread_self(), &attr);
  void* base = nullptr;
  std::size_t size = 0;
  pthread_attr_getstack(&attr, &base, &size);
  pthread_attr_destroy(&attr);
  return size;
#endif
}

// Uses about `depth` × 64 KiB of stack.
int deep(int depth) {
  // Volatile keeps the frame from being optimised away, so each level really occupies 64 KiB.
  volatile char frame[64 * 1024];
  frame[0] = static_cast<char>(depth);
  frame[sizeof frame - 1] = 1;
  // At depth 0 this returns frame[0], which is 0; each level then adds its frame's last byte, 1,
  // so deep(96) returns 96.
  return depth == 0 ? frame[0] : deep(depth - 1) + frame[sizeof frame - 1];
}

TEST(StackThread, RunsTheBodyOnANamedThreadWithTheReservedStackAndJoinsIt) {
  const auto caller = std::this_thread::get_id();
  std::thread::id ran_on;
  std::size_t stack = 0;
  std::string name;
  int depth_reached = -1;
  auto ran = appshell::run_on_stack_thread(kEightMiB, "build-context", [&] {
    ran_on = std::this_thread::get_id();
    stack = own_stack_size();
#ifdef _WIN32
    PWSTR description = nullptr;
    if (SUCCEEDED(GetThreadDescription(GetCurrentThread(), &description))) {
      for (const wchar_t* c = description; *c; ++c) name += static_cast<char>(*c);  // ASCII
      LocalFree(description);
    }
#else
    // Linux thread names hold at most 15 characters plus the terminator; "build-context" has 13.
    char buffer[16] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof buffer);
    name = buffer;
#endif
    // Six MiB: more than a Windows main thread has.
    depth_reached = deep(96);
  });
  ASSERT_TRUE(ran) << ran.error().message;
  EXPECT_NE(ran_on, caller);
  EXPECT_EQ(depth_reached, 96);
#ifdef _WIN32
  EXPECT_EQ(stack, kEightMiB);  // the reservation itself
#else
  // The reported size may exceed the request, but by less than one 64 KiB frame.
  EXPECT_GE(stack, kEightMiB);
  EXPECT_LT(stack, kEightMiB + 64 * 1024);
#endif
  EXPECT_EQ(name, "build-context");
}

TEST(StackThread, AThreadThatCannotStartLeavesTheBodyUnrun) {
  bool ran_body = false;
  // Half the address space is a reservation no thread can get, so the start fails before the body
  // runs.
  auto ran = appshell::run_on_stack_thread(SIZE_MAX / 2, "too-big", [&] { ran_body = true; });
  ASSERT_FALSE(ran);
  EXPECT_FALSE(ran.error().message.empty());
  EXPECT_FALSE(ran_body);
}

}  // namespace
