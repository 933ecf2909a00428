#pragma once
// The worker threads on which page commands and facility commands run. A task holds its
// worker until it ends, and a task may block for as long as a child runs; so when no worker
// is free a new one starts, and one that then stays idle for a while ends again. Only past
// the upper limit do new tasks wait, in order.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "appshell/base/unique_function.hpp"

namespace appshell {

class WorkerPool {
 public:
  // As many threads as an asynchronous runtime allows for blocking work.
  static constexpr std::size_t kMostThreads = 512;
  static constexpr std::chrono::milliseconds kKeepAlive{10'000};

  // `threads` stay for the pool's life; up to `most` in all run at once.
  explicit WorkerPool(std::size_t threads = default_size(), std::size_t most = kMostThreads,
                      std::chrono::milliseconds keepAlive = kKeepAlive);
  ~WorkerPool();  // runs the queued tasks to their end, then joins
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void spawn(UniqueFunction<void()> task);
  // Waits until no task is queued or running, at most `limit`; true when idle.
  bool wait_idle(std::chrono::milliseconds limit);
  // The threads alive now.
  std::size_t size() const;

  static std::size_t default_size();

 private:
  void start_thread();  // with mutex_ held
  void work();
  void join_ended();

  const std::size_t core_;
  const std::size_t most_;
  const std::chrono::milliseconds keepAlive_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::size_t running_ = 0;
  std::deque<UniqueFunction<void()>> queue_;
  bool stopping_ = false;
  std::map<std::thread::id, std::thread> threads_;
  std::vector<std::thread> ended_;  // extra threads that left, to be joined
};

}  // namespace appshell
