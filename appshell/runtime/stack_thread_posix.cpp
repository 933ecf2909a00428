/*
 * Runs the body on a pthread whose stack size is set through its attributes, naming the thread
 * from inside it, and joins it before returning, so the Start record on the caller's stack stays
 * alive for as long as the thread reads it.
 */
#include <pthread.h>

#include "appshell/base/os_error.hpp"
#include "appshell/runtime/stack_thread.hpp"

namespace appshell {
namespace {

struct Start {
  const char* name;
  UniqueFunction<void()> body;
};

void* entry(void* start) {
  auto& s = *static_cast<Start*>(start);
  pthread_setname_np(pthread_self(), s.name);
  s.body();
  return nullptr;
}

}  // namespace

Result<void> run_on_stack_thread(std::size_t stack_size, const char* name,
                                 UniqueFunction<void()> body) {
  Start start{name, std::move(body)};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, stack_size);
  pthread_t thread{};
  if (rc == 0) rc = pthread_create(&thread, &attr, &entry, &start);
  pthread_attr_destroy(&attr);
  // A refused stack size also lands here: no thread was created, so the body never ran.
  if (rc != 0) return make_error(os_error_text(rc));
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace appshell
