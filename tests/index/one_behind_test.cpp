#include "index/one_behind.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Jobs run in the order given, one at a time, off the caller's thread; a
// slow job holds the next one back instead of overlapping it.
TEST(OneBehind, JobsRunInOrderOneAtATime) {
  std::vector<int> order;  // written by the jobs only, read after wait()
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false}, on_caller{false};
  const auto caller = std::this_thread::get_id();
  {
    one_behind worker;
    for (int i = 0; i < 20; ++i) {
      worker.run([&, i] {
        if (running.fetch_add(1) != 0) overlapped = true;
        if (std::this_thread::get_id() == caller) on_caller = true;
        if (i % 5 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        order.push_back(i);
        running.fetch_sub(1);
      });
    }
    worker.wait();
    std::vector<int> expected;
    for (int i = 0; i < 20; ++i) expected.push_back(i);
    EXPECT_EQ(order, expected);
  }
  EXPECT_FALSE(overlapped);
  EXPECT_FALSE(on_caller);
}

// What a job throws reaches the caller at the next wait or run (the job
// handed to that run is not started), once; later jobs run again.
TEST(OneBehind, AFailureReachesTheCallerOnce) {
  one_behind worker;
  worker.run([] { throw std::bad_alloc(); });
  EXPECT_THROW(worker.wait(), std::bad_alloc);
  EXPECT_NO_THROW(worker.wait());

  bool started = false;
  worker.run([] { throw std::runtime_error("lost"); });
  EXPECT_THROW(worker.run([&] { started = true; }), std::runtime_error);
  worker.wait();
  EXPECT_FALSE(started);

  worker.run([&] { started = true; });
  worker.wait();
  EXPECT_TRUE(started);
}

// Leaving the scope waits for the job in hand, even one that failed.
TEST(OneBehind, DestructionWaitsForTheLastJob) {
  std::atomic<bool> done{false};
  {
    one_behind worker;
    worker.run([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      done = true;
    });
  }
  EXPECT_TRUE(done);
  {
    one_behind worker;
    worker.run([] { throw std::runtime_error("dropped"); });
  }
}

}  // namespace
