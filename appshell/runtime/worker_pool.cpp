/*
 * Runs tasks on a pool that always keeps the core threads and grows up to most_ when queued tasks
 * outnumber free threads; a thread beyond the core that stays idle for the keep-alive removes
 * itself and is joined later through ended_. A task given a kind runs only while fewer than
 * kindRunning_ of that kind are admitted, waits in the kind's own list up to kindWaiting_, and is
 * refused beyond that. Every field is shared under mutex_, and idle_ is notified after each task
 * so wait_idle can recheck.
 */
#include "appshell/runtime/worker_pool.hpp"

#include <algorithm>

namespace appshell {

std::size_t WorkerPool::default_size() {
  return std::max<std::size_t>(8, std::thread::hardware_concurrency());
}

std::string too_many_calls(std::string_view kind) {
  return "too many calls of " + std::string(kind) + " are under way";
}

// most_ never falls below the core count (threads 4, most 2 gives 4), and each kind may run at
// least one task.
WorkerPool::WorkerPool(std::size_t threads, std::size_t most, std::chrono::milliseconds keepAlive,
                       std::size_t kindRunning, std::size_t kindWaiting)
    : core_(threads),
      most_(std::max(threads, most)),
      keepAlive_(keepAlive),
      kindRunning_(std::max<std::size_t>(1, kindRunning)),
      kindWaiting_(kindWaiting) {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < core_; ++i) start_thread();
}

// Workers return only once the queue is empty, so queued tasks still run; the threads are joined
// without the lock held.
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

// The caller holds mutex_, and work() takes it first, so the thread's entry is in the map before
// the thread can look itself up.
void WorkerPool::start_thread() {
  std::thread t([this] { work(); });
  const auto id = t.get_id();
  threads_.emplace(id, std::move(t));
}

// Called with mutex_ held. With 4 threads, 3 running and a second task now queued, free is 1 < 2,
// so a fifth thread starts if most_ allows.
void WorkerPool::admit(Queued queued) {
  queue_.push_back(std::move(queued));
  // Every thread not running a task is spoken for by a queued one: this task gets a thread
  // of its own, so that tasks blocked on children never hold back the others.
  const std::size_t free = threads_.size() - running_;
  if (!stopping_ && free < queue_.size() && threads_.size() < most_) start_thread();
  wake_.notify_one();
}

void WorkerPool::spawn(UniqueFunction<void()> task) {
  {
    std::lock_guard lock(mutex_);
    admit({std::move(task), {}});
  }
  join_ended();
}

// With kindRunning_ 2 and kindWaiting_ 1, a kind's third task waits and its fourth is refused.
bool WorkerPool::spawn(std::string_view kind, UniqueFunction<void()> task) {
  if (kind.empty()) {
    spawn(std::move(task));
    return true;
  }
  {
    std::lock_guard lock(mutex_);
    auto it = kinds_.find(kind);
    if (it == kinds_.end()) it = kinds_.emplace(std::string(kind), Kind{}).first;
    Kind& k = it->second;
    if (k.admitted < kindRunning_) {
      ++k.admitted;
      admit({std::move(task), it->first});
    } else if (k.waiting.size() < kindWaiting_) {
      k.waiting.push_back(std::move(task));
    } else {
      return false;
    }
  }
  join_ended();
  return true;
}

// Called with mutex_ held after a task ends. A waiting task takes over the slot, so admitted stays
// the same; a kind with nothing left is erased, as idle() relies on.
void WorkerPool::finished(const std::string& kind) {
  if (kind.empty()) return;
  auto it = kinds_.find(kind);
  Kind& k = it->second;
  --k.admitted;
  if (!k.waiting.empty()) {
    ++k.admitted;
    UniqueFunction<void()> next = std::move(k.waiting.front());
    k.waiting.pop_front();
    admit({std::move(next), kind});
  } else if (k.admitted == 0) {
    kinds_.erase(it);
  }
}

void WorkerPool::join_ended() {
  std::vector<std::thread> ended;
  {
    std::lock_guard lock(mutex_);
    ended.swap(ended_);
  }
  for (auto& t : ended) t.join();
}

// The caller holds mutex_.
bool WorkerPool::idle(std::string_view kindPrefix) const {
  if (kindPrefix.empty()) return queue_.empty() && running_ == 0 && kinds_.empty();
  // kinds_ holds exactly the kinds with a task queued, running or waiting.
  return std::ranges::none_of(kinds_,
                              [&](const auto& k) { return k.first.starts_with(kindPrefix); });
}

bool WorkerPool::wait_idle(std::chrono::milliseconds limit, std::string_view kindPrefix) {
  std::unique_lock lock(mutex_);
  return idle_.wait_for(lock, limit, [&] { return idle(kindPrefix); });
}

std::size_t WorkerPool::size() const {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

void WorkerPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    // Returns after the keep-alive even when there is nothing to do.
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
    Queued queued = std::move(queue_.front());
    queue_.pop_front();
    ++running_;
    lock.unlock();
    queued.task();
    queued.task = {};  // what the task owned goes before it counts as done
    lock.lock();
    --running_;
    finished(queued.kind);
    idle_.notify_all();
  }
}

}  // namespace appshell
