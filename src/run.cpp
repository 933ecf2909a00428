/*
 * Starts the program. It configures the shell, builds the compiled-in context on its own 8
 * MiB-stack thread, picks the GTK or Win32 window backend and runs the event loop. Each start-up
 * failure goes through fatal, which prints the message and exits with 101 without unwinding. After
 * the loop ends, the process exits with the loop's code through _Exit, so the shell object is
 * never destroyed.
 */
#include <cstdio>
#include <cstdlib>

#include "appshell/base/write_all.hpp"
#include "appshell/facilities/core_facilities.hpp"
#include "appshell/facilities/fs_facility.hpp"
#include "appshell/facilities/log_facility.hpp"
#include "appshell/facilities/os_facility.hpp"
#include "appshell/facilities/shell_facility.hpp"
#include "appshell/runtime/stack_thread.hpp"
#include "config/context.hpp"
#include "src/dispatch.hpp"
#include "src/host.hpp"
#ifdef LUMENSTART_GUI
#include "appshell/gtk/gtk_backend.hpp"
#elif defined(_WIN32)
#include "appshell/win32/win32_backend.hpp"
#endif

namespace lumenstart {
namespace {

// 8 * 1024 * 1024 = 8388608 bytes, the size the thread-start error text calls 8MiB.
constexpr std::size_t kContextStack = 8u * 1024 * 1024;
constexpr char kContextThreadName[] = "build-context";  // at most 15 characters

// _Exit runs no destructors or atexit handlers, so stderr is flushed by hand before leaving with
// 101.
[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(101);
}

}  // namespace

appshell::Result<appshell::EmbeddedContext> context_thread_main() {
  return config::build_embedded_context();
}

appshell::Result<appshell::EmbeddedContext> build_context_on_thread() {
  // The thread always replaces this with its result.
  appshell::Result<appshell::EmbeddedContext> slot = appshell::make_error("no result");
  // The returned value only says whether the thread started; the build's own outcome comes back
  // through slot, captured by reference.
  auto ran = appshell::run_on_stack_thread(kContextStack, kContextThreadName,
                                           [&slot] { slot = context_thread_main(); });
  if (!ran) {
    return appshell::make_error("unable to create thread with 8MiB stack: " + ran.error().message);
  }
  // A build error keeps its text and gains the closing line, so the fatal report names the
  // generated context last.
  if (!slot) {
    return appshell::make_error(slot.error().message +
                                "\nthe generated context failed during creation");
  }
  return slot;
}

appshell::Builder make_builder() {
  appshell::Builder builder = appshell::default_builder();
  builder.facility(std::make_unique<appshell::LogFacility>())
      .facility(std::make_unique<appshell::OsFacility>())
      .facility(std::make_unique<appshell::FsFacility>())
      .facility(std::make_unique<appshell::ShellFacility>())
      .command_handler(&dispatch_command)
      .setup(&ensure_app_data_dir);
  return builder;
}

void run() {
  // Comes before the builder is made or any failure message could be written.
  appshell::open_missing_standard_streams();
  appshell::Builder builder = make_builder();

  // The context is built before any backend exists, so a build failure ends the process before a
  // window is made.
  auto built = build_context_on_thread();
  if (!built) fatal(built.error().message);

#if defined(LUMENSTART_GUI) || defined(_WIN32)
#ifdef LUMENSTART_GUI
  auto backend = appshell::gtk::make_backend();
#else
  auto backend = appshell::win32::make_backend();
#endif
  // Backend and shell-build failures share one prefix, so both read as errors while running the
  // application.
  if (!backend) fatal("error while running application: " + backend.error().message);
  auto shell = builder.build(std::move(*built), std::move(*backend));
  if (!shell) fatal("error while running application: " + shell.error().message);
  const int code = (*shell)->run();
  // The loop can return normally after a failed start; a recorded start-up failure replaces the
  // loop's code with 101.
  if (const auto& failure = (*shell)->startup_failure()) fatal(*failure);
  // The shell is left to the end of the process: workers may still wait on children.
  std::fflush(stdout);
  // _Exit skips stdio's flush at exit, hence the explicit fflush of stdout above.
  std::_Exit(code);
#else
  // With neither backend compiled in, the only outcome is this report and exit 101.
  fatal("error while running application: built without a window backend");
#endif
}

}  // namespace lumenstart
