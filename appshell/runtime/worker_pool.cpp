#include "appshell/runtime/worker_pool.hpp"

#include <algorithm>

namespace appshell {

std::size_t WorkerPool::default_size() {
  return std::max<std::size_t>(8, std::thread::hardware_concurrency());
}

WorkerPool::WorkerPool(std::size_t threads, std::size_t most, std::chrono::milliseconds keepAlive)
    : core_(threads), most_(std::max(threads, most)), keepAlive_(keepAlive) {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < core_; ++i) start_thread();
}

WorkerPool::~WorkerPool() {
  std::map<std::thread::id, std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    threads = std::move(threads_);
  }
  wake_.notify_all();
  for (auto& [id, t] : threads) t.join();
  join_ended();
}

void WorkerPool::start_thread() {
  std::thread t([this] { work(); });
  const auto id = t.get_id();
  threads_.emplace(id, std::move(t));
}

void WorkerPool::spawn(UniqueFunction<void()> task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
    // Every thread not running a task is spoken for by a queued one: this task gets a thread
    // of its own, so that tasks blocked on children never hold back the others.
    const std::size_t free = threads_.size() - running_;
    if (!stopping_ && free < queue_.size() && threads_.size() < most_) start_thread();
  }
  wake_.notify_one();
  join_ended();
}

void WorkerPool::join_ended() {
  std::vector<std::thread> ended;
  {
    std::lock_guard lock(mutex_);
    ended.swap(ended_);
  }
  for (auto& t : ended) t.join();
}

bool WorkerPool::wait_idle(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return idle_.wait_for(lock, limit, [this] { return queue_.empty() && running_ == 0; });
}

std::size_t WorkerPool::size() const {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

void WorkerPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait_for(lock, keepAlive_, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) {
      if (stopping_) return;
      // Idle for the keep-alive: a thread beyond the lasting ones leaves, and is joined by
      // the next spawn or by the destructor.
      if (threads_.size() > core_) {
        auto self = threads_.find(std::this_thread::get_id());
        ended_.push_back(std::move(self->second));
        threads_.erase(self);
        return;
      }
      continue;
    }
    UniqueFunction<void()> task = std::move(queue_.front());
    queue_.pop_front();
    ++running_;
    lock.unlock();
    task();
    task = {};  // what the task owned goes before it counts as done
    lock.lock();
    if (--running_ == 0 && queue_.empty()) idle_.notify_all();
  }
}

}  // namespace appshell
