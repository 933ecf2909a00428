#pragma once
// The worker threads on which page commands and facility commands run. A task holds its
// worker until it ends, and a task may block for as long as a child runs; so when no worker
// is free a new one starts, and one that then stays idle for a while ends again. Only past
// the upper limit do new tasks wait, in order.
//
// A task may name its kind (a page command, a facility command). Tasks of one kind run at
// most kKindRunning at once and at most kKindWaiting more wait in the kind's own queue,
// holding no thread; past that the kind refuses new tasks. So tasks that block for good, such
// as calls to a program that hangs, hold a bounded number of threads and children however long
// they hang, and never keep a task of another kind from running.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "appshell/base/unique_function.hpp"

namespace appshell {

class WorkerPool {
 public:
  // As many threads as an asynchronous runtime allows for blocking work.
  static constexpr std::size_t kMostThreads = 512;
  static constexpr std::chrono::milliseconds kKeepAlive{10'000};
  static constexpr std::size_t kKindRunning = 32;
  static constexpr std::size_t kKindWaiting = 32;

  // `threads` stay for the pool's life; up to `most` in all run at once.
  explicit WorkerPool(std::size_t threads = default_size(), std::size_t most = kMostThreads,
                      std::chrono::milliseconds keepAlive = kKeepAlive,
                      std::size_t kindRunning = kKindRunning,
                      std::size_t kindWaiting = kKindWaiting);
  ~WorkerPool();  // runs the queued tasks to their end, then joins
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // A task of no kind: bounded by the pool's limit alone.
  void spawn(UniqueFunction<void()> task);
  // False when the kind's queue is full: the task is dropped unrun.
  [[nodiscard]] bool spawn(std::string_view kind, UniqueFunction<void()> task);
  // Waits until no task is queued or running, at most `limit`; true when idle. With a
  // prefix, only tasks whose kind begins with it count.
  bool wait_idle(std::chrono::milliseconds limit, std::string_view kindPrefix = {});
  // The threads alive now.
  std::size_t size() const;

  static std::size_t default_size();

 private:
  struct Queued {
    UniqueFunction<void()> task;
    std::string kind;  // empty: no kind
  };
  struct Kind {
    std::size_t admitted = 0;  // queued for a thread or running
    std::deque<UniqueFunction<void()>> waiting;
  };

  void admit(Queued queued);  // with mutex_ held
  void start_thread();        // with mutex_ held
  void work();
  void join_ended();
  void finished(const std::string& kind);  // with mutex_ held
  bool idle(std::string_view kindPrefix) const;

  const std::size_t core_;
  const std::size_t most_;
  const std::chrono::milliseconds keepAlive_;
  const std::size_t kindRunning_;
  const std::size_t kindWaiting_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::size_t running_ = 0;
  std::deque<Queued> queue_;
  std::map<std::string, Kind, std::less<>> kinds_;  // kinds with tasks admitted or waiting
  bool stopping_ = false;
  std::map<std::thread::id, std::thread> threads_;
  std::vector<std::thread> ended_;  // extra threads that left, to be joined
};

// The rejection of a call whose kind refused it.
std::string too_many_calls(std::string_view kind);

}  // namespace appshell
