#include "appshell/runtime/worker_pool.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>

using namespace std::chrono_literals;

namespace {

// A gate that tasks block on until the test opens it.
struct Gate {
  std::promise<void> promise;
  std::shared_future<void> opened = promise.get_future().share();
  void open() { promise.set_value(); }
};

// Counts the tasks that have started, and lets a test wait for a number of them.
struct Started {
  std::mutex mutex;
  std::condition_variable changed;
  int count = 0;
  void add() {
    std::lock_guard lock(mutex);
    ++count;
    changed.notify_all();
  }
  bool reach(int n) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 60s, [&] { return count >= n; });
  }
};

}  // namespace

// Tasks that block for ever hold only their own threads: a task spawned after them runs.
TEST(WorkerPool, BlockedTasksNeverHoldBackALaterOne) {
  Gate gate;
  Started started;
  {
    appshell::WorkerPool pool(2);
    for (int i = 0; i < 16; ++i) {
      pool.spawn([owned = std::make_unique<int>(i), opened = gate.opened, &started] {
        started.add();
        opened.wait();
      });
    }
    std::promise<void> ran;
    pool.spawn([&ran] { ran.set_value(); });
    EXPECT_EQ(ran.get_future().wait_for(60s), std::future_status::ready);
    EXPECT_TRUE(started.reach(16));
    EXPECT_GE(pool.size(), 17u);
    gate.open();
  }
  EXPECT_EQ(started.count, 16);
}

// At the upper limit further tasks wait in order; threads beyond the lasting ones end once
// they have been idle for the keep-alive.
TEST(WorkerPool, GrowsUpToItsLimitAndShrinksBackWhenIdle) {
  appshell::WorkerPool pool(1, 3, 50ms);
  Gate gate;
  Started started;
  for (int i = 0; i < 4; ++i) {
    pool.spawn([opened = gate.opened, &started] {
      started.add();
      opened.wait();
    });
  }
  EXPECT_TRUE(started.reach(3));
  EXPECT_EQ(pool.size(), 3u);
  EXPECT_FALSE(pool.wait_idle(20ms));
  gate.open();
  EXPECT_TRUE(started.reach(4));
  EXPECT_TRUE(pool.wait_idle(60s));
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (pool.size() > 1 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(pool.size(), 1u);
  // The pool still works once it has shrunk.
  std::promise<void> ran;
  pool.spawn([&ran] { ran.set_value(); });
  EXPECT_EQ(ran.get_future().wait_for(60s), std::future_status::ready);
}

TEST(WorkerPool, WaitIdleWaitsForQueuedAndRunningTasksWithinItsLimit) {
  appshell::WorkerPool pool(1, 1);
  std::atomic<int> done{0};
  for (int i = 0; i < 3; ++i)
    pool.spawn([&done] {
      std::this_thread::sleep_for(30ms);
      ++done;
    });
  EXPECT_FALSE(pool.wait_idle(1ms));
  EXPECT_TRUE(pool.wait_idle(5s));
  EXPECT_EQ(done.load(), 3);
  EXPECT_TRUE(pool.wait_idle(0ms));
}

// Tasks of one kind that block for good (calls to a program that hangs) run at most the
// kind's limit at once, a bounded number more wait without a thread, and the rest are
// refused; every other kind still runs at once, and once the blocked ones end the waiting
// ones run.
TEST(WorkerPool, AKindThatHangsHoldsABoundedShareAndStarvesNoOtherKind) {
  using appshell::WorkerPool;
  Gate gate;
  Started started;
  std::mutex m;
  int running = 0, most = 0;
  {
    WorkerPool pool(2);
    const int kTaken = WorkerPool::kKindRunning + WorkerPool::kKindWaiting;
    for (int i = 0; i < kTaken; ++i) {
      const bool taken = pool.spawn("run_wsl", [&, opened = gate.opened] {
        {
          std::lock_guard lock(m);
          most = std::max(most, ++running);
        }
        started.add();
        opened.wait();
        std::lock_guard lock(m);
        --running;
      });
      ASSERT_TRUE(taken) << i;
    }
    EXPECT_TRUE(started.reach(WorkerPool::kKindRunning));
    EXPECT_FALSE(pool.spawn("run_wsl", [] { ADD_FAILURE() << "a refused task ran"; }));

    for (const char* other : {"run_cmd", "plugin:shell|execute", "plugin:fs|exists"}) {
      std::promise<void> ran;
      ASSERT_TRUE(pool.spawn(other, [&ran] { ran.set_value(); }));
      EXPECT_EQ(ran.get_future().wait_for(60s), std::future_status::ready) << other;
    }
    std::promise<void> untyped;
    pool.spawn([&untyped] { untyped.set_value(); });
    EXPECT_EQ(untyped.get_future().wait_for(60s), std::future_status::ready);

    EXPECT_TRUE(pool.wait_idle(60s, "plugin:"));
    EXPECT_FALSE(pool.wait_idle(1ms));
    {
      std::lock_guard lock(started.mutex);
      EXPECT_EQ(started.count, static_cast<int>(WorkerPool::kKindRunning));
    }
    gate.open();
    EXPECT_TRUE(started.reach(kTaken));
    EXPECT_TRUE(pool.wait_idle(60s));
    // The kind is free again once its tasks have ended.
    std::promise<void> later;
    ASSERT_TRUE(pool.spawn("run_wsl", [&later] { later.set_value(); }));
    EXPECT_EQ(later.get_future().wait_for(60s), std::future_status::ready);
  }
  EXPECT_EQ(most, static_cast<int>(WorkerPool::kKindRunning));
}
