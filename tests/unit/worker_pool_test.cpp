#include "appshell/runtime/worker_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>

using namespace std::chrono_literals;

TEST(WorkerPool, RunsMoveOnlyTasksAndQueuesWhenFull) {
  std::atomic<int> done{0};
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  {
    appshell::WorkerPool pool(2);
    // Two tasks hold both workers; the third waits in the queue until one is free.
    for (int i = 0; i < 3; ++i) {
      auto owned = std::make_unique<int>(i);
      pool.spawn([owned = std::move(owned), open, &done] {
        open.wait();
        ++done;
      });
    }
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(done.load(), 0);
    gate.set_value();
  }
  EXPECT_EQ(done.load(), 3);
}

TEST(WorkerPool, WaitIdleWaitsForQueuedAndRunningTasksWithinItsLimit) {
  appshell::WorkerPool pool(1);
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
