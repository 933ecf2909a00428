#pragma once
// The worker threads on which page commands and facility commands run. A task holds its
// worker until it ends; while every worker is busy, new tasks wait in order.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "appshell/core/unique_function.hpp"

namespace appshell {

class WorkerPool {
 public:
  explicit WorkerPool(std::size_t threads = default_size());
  ~WorkerPool();  // runs the queued tasks to their end, then joins
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void spawn(UniqueFunction<void()> task);
  // Waits until no task is queued or running, at most `limit`; true when idle.
  bool wait_idle(std::chrono::milliseconds limit);
  std::size_t size() const { return threads_.size(); }

  static std::size_t default_size();

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::size_t running_ = 0;
  std::deque<UniqueFunction<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace appshell
